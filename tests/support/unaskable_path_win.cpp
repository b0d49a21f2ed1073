#include "support/unaskable_path.h"

namespace ruvelta::test {

// A name holding a character that Windows file names cannot: ERROR_INVALID_NAME.
std::u16string unaskablePath(const TempFolder& folder)
{
    return folder.u16() + u"\\ieMST<1>";
}

}  // namespace ruvelta::test
