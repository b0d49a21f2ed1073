/*
 * Turns a Unix path into a filesystem path without changing it.
 */
#include "support/proxy/test_proxy.h"

namespace ruvelta::test {

std::filesystem::path hostPath(const std::string& unixPath)
{
    return unixPath;
}

}  // namespace ruvelta::test
