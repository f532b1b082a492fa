// Failures of the transfer conversation (kind 3, category "Protocol/Network").
// The client raises codes 5 (send), 6 (receive) and 9 (wrong type received).
#pragma once

#include "Exception.h"

namespace Nexlor {

NEXLOR_EXCEPTION_CLASS(ProtocolException, 3, "Protocol/Network");

// A reply longer than any the conversation knows (code 6): the server is at
// fault, not the file being sent, so the file is not set aside.
class ProtocolReplyTooLong : public ProtocolException {
public:
    using ProtocolException::ProtocolException;
};

namespace ProtocolError {
enum : unsigned { Send = 5, Receive = 6, Type = 9 };
}

} // namespace Nexlor
