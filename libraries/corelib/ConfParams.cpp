/*
 * Serialises the tree into a local string stream, wraps it in a ConfDataParam and sends it as one
 * "conf"/"data" message, flagged "clear-old" when asked.
 */
#include "ConfParams.h"

#include "ConfNode.h"

namespace NexlorCorelib {

bool sendTreeToStore(ImsAgent& sender, const ConfNode& root, bool clearOld) {
    StringStream stream;
    root.write(stream);
    ConfDataParam data(&stream);
    ImsMessage message{"conf", "data", clearOld ? "clear-old" : "", &data, nullptr};
    return sender.sendMessage(message);
}

} // namespace NexlorCorelib
