#pragma once

#include <exception>

namespace platform {

// Thrown to abandon an operation after the user has already been told why (for example a
// load stopped by "newer version of this program" after the message box). Catchers must not
// show another message; it is not a format error.
class UserException : public std::exception {
public:
    const char* what() const noexcept override { return "operation abandoned after a message to the user"; }
};

}  // namespace platform
