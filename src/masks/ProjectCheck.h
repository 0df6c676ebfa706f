// Checks a mask project against itself, the action dispatcher and the
// schema of the template archive: what a mistake in a mask source would
// otherwise only show when an operator opens the mask. Run as a test over
// the shipped project.
#pragma once

#include "platform/MaskLibrary.h"

#include <QStringList>

namespace Dao {
class Database;
}

namespace ProjectCheck {

// Every problem found, one line each naming the mask and the item; empty
// when the project is sound. Without a schema the database checks are
// skipped.
QStringList Check(const MaskLibrary::MaskProject& project, Dao::Database* schema);

}  // namespace ProjectCheck
