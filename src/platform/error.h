#pragma once
// A failure whose message is meant for the user as it stands: shown in the error box or written to the log.

#include <exception>
#include <string>

namespace ruvelta {

class Error : public std::exception {
public:
    explicit Error(std::u16string message);

    const std::u16string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::u16string message_;
    std::string utf8_;
};

// The text of any failure: an Error's own message, the what() of any other exception.
std::u16string messageOf(const std::exception& failure);

// "Cannot open file "<path>". <reason>" and its writing twin.
Error cannotOpenFile(const std::u16string& path, const std::u16string& reason);
Error cannotCreateFile(const std::u16string& path, const std::u16string& reason);

}  // namespace ruvelta
