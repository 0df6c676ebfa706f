// What Odbc.cpp shares with the rest of the ODBC layer's files.
#pragma once

namespace Odbc::interno {

// The loss note and the reconnection serve the program's own connections,
// all used on its main thread. A connection a worker thread uses (a
// restore's loading and index connections, a connection opened early)
// belongs to a job
// that handles its own failure: it notes nothing process-wide and is not
// renewed behind that job's back.
bool FiloDelProgramma();

// The calling thread is such a job's, whatever the program: without a
// QCoreApplication every thread would otherwise count as the program's.
void SegnaFiloDiLavoro();

}  // namespace Odbc::interno
