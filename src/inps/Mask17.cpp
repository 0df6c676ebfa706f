#include "inps/Mask17.h"

namespace Mask17 {

QString TipoModelloINPS;

}  // namespace Mask17
