#include "support/unaskable_path.h"

namespace ruvelta::test {

// A name longer than the file system takes: ENAMETOOLONG.
std::u16string unaskablePath(const TempFolder& folder)
{
    return (folder.path() / std::string(300, 'n')).u16string();
}

}  // namespace ruvelta::test
