#pragma once
// The zip reader the settings object owns and hands out under its lock. The reader itself (a
// libzip class with the properties and actions the zip folders use) lives with the zip folder
// code; the settings object only creates it through a registered factory, resets it to its
// defaults and guards it.

#include <functional>
#include <memory>

class IUnzipControl {
public:
    virtual ~IUnzipControl() = default;
    // Puts every property back to its default value (no password, overwrite on, no recursion,
    // counters and item fields cleared).
    virtual void SetDefaults() = 0;
};

// Creates the reader; a null result means it could not be created.
using UnzipControlFactory = std::function<std::unique_ptr<IUnzipControl>()>;
