// The server database's safety copy and structure update. The export copies
// the server's rows into a plain local archive beside the user archive (the
// service page's backup runs it before it stores the server data, and every
// structure update starts with it); the update brings the server database to
// the structure of a newer template without losing rows, through its window.
#pragma once

namespace PGUpdateDB {

// ---- Export of the server data to a local copy

// ---- Structure update to a new archive version and its dump strategies

}  // namespace PGUpdateDB
