// Compiled into every program of a sanitizer build (LIQ_SANITIZE), so a run
// started by hand, by CTest or by a test as another computer reads the same
// defaults.
//
// The runtime of this compiler watches __tls_get_addr to find each thread's
// dynamic TLS blocks, and takes a block that happens to start 16 bytes past
// a page boundary for one with the header of glibc before 2.25: it then reads
// the two words before the block as an address and a length. This system's
// glibc has no such header, so the leak check at exit may walk a range that
// does not exist and die in its tracer ("Tracer caught signal 11") after
// every test passed, depending only on where malloc put a block. Without the
// interception the leak check still scans each thread's static TLS; only
// dynamic TLS blocks of libraries loaded later are not scanned as roots.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
