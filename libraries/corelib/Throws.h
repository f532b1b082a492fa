// Marker base of the classes whose operations throw exceptions of their own.
#pragma once

namespace NexlorCorelib {

class Throws {
public:
    virtual ~Throws() = default;
};

} // namespace NexlorCorelib
