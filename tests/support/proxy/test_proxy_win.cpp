#include "support/proxy/test_proxy.h"

#include <algorithm>

namespace ruvelta::test {

// Wine passes the Unix environment through unchanged and maps the whole Unix file system to the drive Z:.
std::filesystem::path hostPath(const std::string& unixPath)
{
    std::string windowsPath = "Z:" + unixPath;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    return windowsPath;
}

}  // namespace ruvelta::test
