/*
 * Answers configuration messages from a tree of ConfNode values held in root_. The constructor
 * hooks the four "conf" groups, and receiveMessage routes queries to get or set, data streams to
 * cache (which replaces or merges the tree), keyword messages into keywords_, and raw paths
 * through processPath. Every path is looked up after processPath has replaced its "%keyword%"
 * parts. String values read by get have their "${path}" references expanded by expandInto, bounded
 * in depth, count and size, and stopped on a cycle.
 */
#include "ConfBase.h"

#include <algorithm>
#include <vector>

namespace NexlorCorelib {

ConfBase::ConfBase(Ims* specificIms) : ImsAgent("conf-base"), specificIms_(specificIms) {
    // The four groups match the four slots of hooks_; the destructor and receiveHookedMessage both
    // rely on each slot holding the id of one of these hooks.
    static const char* const groups[] = {"query", "data", "keyword", "rawpath"};
    try {
        for (int i = 0; i < 4; ++i) {
            hooks_[i] = specificIms_ ? specificIms_->setHook(this, false, "conf", groups[i], "", nullptr, 1)
                                     : setMessageHook(false, "conf", groups[i], "", 1);
        }
    } catch (const Exception& e) {
        NEXLOR_WRAP(ConfBase_FailedToSetHooks, e);
    }
}

ConfBase::~ConfBase() {
    // Each hook is removed from the same Ims it was set on; failures are swallowed so the
    // destructor never throws.
    for (std::uint64_t id : hooks_) {
        try {
            if (specificIms_) removeMessageHook(specificIms_, id);
            else removeMessageHook(id);
        } catch (...) {
            // Going away regardless.
        }
    }
}

// Only messages arriving through one of this object's own hooks are looked at; anything else is
// NotHandled.
int ConfBase::receiveHookedMessage(std::uint64_t hookId, ImsMessage& message) {
    for (std::uint64_t id : hooks_)
        if (id == hookId) return receiveMessage(message);
    return NotHandled;
}

int ConfBase::receiveMessage(ImsMessage& message) {
    if (message.generalType != "conf") return NotHandled;
    if (message.groupType == "query") {
        // A parameter of the wrong class makes the message NotHandled instead of failing, here and
        // in the other groups.
        auto* param = dynamic_cast<ConfQueryParam*>(message.parameter);
        return param ? query(*param) : NotHandled;
    }
    if (message.groupType == "data") return cache(message);
    if (message.groupType == "keyword") {
        auto* param = dynamic_cast<ConfKeywordParam*>(message.parameter);
        if (!param) return NotHandled;
        NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::registerKeyword: Handling incoming message");
        NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::registerKeyword: Extacting keyword details from message");
        NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::registerKeyword: Keyword=\"%\", Path=\"%\"", param->keyword,
                   param->path);
        keywords_[param->keyword] = param->path;
        return Handled;
    }
    if (message.groupType == "rawpath") {
        auto* param = dynamic_cast<ConfRawPathParam*>(message.parameter);
        if (!param) return NotHandled;
        NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::processPath: Handling incoming message");
        NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::processPath: Extacting path details from message");
        NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::processPath: Raw path=\"%\"", param->rawPath);
        param->processedPath = processPath(param->rawPath);
        return Handled;
    }
    return NotHandled;
}

// Copies the characters outside '%' pairs and replaces each "%name%" with the registered path,
// keeping unknown names with their signs. With "mo" registered as "matchobjects", "%mo%.columns"
// gives "matchobjects.columns" and "%zz%.a" stays "%zz%.a"; an unclosed '%' drops the rest, so
// "a.%b" gives "a.".
std::string ConfBase::processPath(const std::string& raw) const {
    std::string out, name;
    bool inKeyword = false;
    for (char c : raw) {
        if (!inKeyword) {
            if (c == '%') inKeyword = true;
            else out += c;
            continue;
        }
        if (c != '%') {
            name += c;
            continue;
        }
        auto found = keywords_.find(name);
        out += found != keywords_.end() ? found->second : "%" + name + "%";
        name.clear();
        inKeyword = false;
    }
    return out;
}

ConfNodePtr ConfBase::getNode(const std::string& path) const {
    // With no tree yet the result is null, and an empty path gives the root itself rather than a
    // lookup.
    if (!root_) return nullptr;
    if (path.empty()) return root_;
    return root_->getChild(processPath(path));
}

// The state of one expansion: the paths being expanded, how deep, how many
// references so far, and how long the result may grow.
struct ConfBase::Expansion {
    // The references on the current chain of nested expansions, shared with the caller's set.
    std::set<std::string>& visited;
    int depth;
    std::size_t references;
    std::size_t largest;
};

std::string ConfBase::processString(const std::string& text, std::set<std::string>& visited) const {
    // Text with no "${" is returned as it is, and no limits are checked.
    if (text.find("${") == std::string::npos) return text;
    Expansion expansion{visited, 0, 0, text.size() + kLargestExpansion};
    std::string out;
    expandInto(text, expansion, out);
    return out;
}

// Appends the expansion of the text to `out`; nested references expand into
// the same result, so nothing is copied level by level.
void ConfBase::expandInto(const std::string& text, Expansion& expansion, std::string& out) const {
    auto append = [&](const std::string& piece, std::size_t from, std::size_t count) {
        // The check runs before each append, so out never exceeds the bound; min clips a count of
        // npos to what the piece holds, e.g. piece "abcdef", from 2, count npos adds 4.
        if (out.size() + std::min(count, piece.size() - from) > expansion.largest)
            NEXLOR_THROW(ProcessString_TooLarge,
                         "@conf-base.process-string.too-large{Expanding references gives more than % bytes};",
                         expansion.largest);
        out.append(piece, from, count);
    };
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = text.find("${", pos);
        if (open == std::string::npos) break;
        append(text, pos, open - pos);
        std::size_t close = text.find('}', open + 2);
        // An unclosed "${" is kept literally together with everything after it, and nothing
        // further is expanded.
        if (close == std::string::npos) {
            append(text, open, std::string::npos);
            return;
        }
        std::string reference = text.substr(open + 2, close - open - 2);
        pos = close + 1;
        // The reference goes through getNode, so keywords in it are replaced; a name with no node
        // stays in the result as "${name}".
        ConfNodePtr node = getNode(reference);
        if (!node) {
            append(text, open, close + 1 - open);
            continue;
        }
        // Every reference that resolves counts, including the non-string ones below, across all
        // nesting levels of one expansion.
        if (++expansion.references > kMaximumReferences)
            NEXLOR_THROW(ProcessString_TooLarge,
                         "@conf-base.process-string.too-many{Expanding references needs more than % of them};",
                         kMaximumReferences);
        int type = node->getType();
        // Values other than string, directory and file are appended as text and never expanded
        // further, so they cannot start a cycle.
        if (type != TypeString && type != TypeDir && type != TypeFile) {
            // A value that cannot be read as its type stays a reference as written.
            std::string value;
            try {
                value = node->toString();
            } catch (const Exception&) {
                value = text.substr(open, close + 1 - open);
            }
            append(value, 0, std::string::npos);
            continue;
        }
        // visited holds only the references on the current chain: the insert and erase around the
        // recursive call let the same reference appear twice side by side, while "${a}" inside the
        // value of a throws here.
        if (expansion.visited.count(reference))
            NEXLOR_THROW(ProcessString_CircularReference,
                         "@conf-base.process-string.circular-reference{Circular reference to \"%\"};", reference);
        if (expansion.depth >= kMaximumReferenceDepth)
            NEXLOR_THROW(ProcessString_TooDeep,
                         "@conf-base.process-string.too-deep{References nested deeper than % levels at \"%\"};",
                         kMaximumReferenceDepth, reference);
        expansion.visited.insert(reference);
        // Depth and visited are restored after the call so that later sibling references are
        // judged only by their own chain.
        ++expansion.depth;
        expandInto(node->toString(), expansion, out);
        --expansion.depth;
        expansion.visited.erase(reference);
    }
    // Copies the text after the last reference, or all of it in a nested call whose text held no
    // reference.
    append(text, pos, std::string::npos);
}

int ConfBase::query(ConfQueryParam& param) {
    NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::query: Handling incoming message");
    NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::query: Extacting query details from message");
    return param.isSet ? set(param) : get(param);
}

void ConfBase::deliver(ConfQueryParam& param, const ConfNode& node) {
    // Types outside 1 to 13 are refused before any cast of param.value.
    if (param.type < 1 || param.type > 13) {
        param.status = QueryNoValueType;
        return;
    }
    switch (param.type) {
    case TypeBool: *static_cast<bool*>(param.value) = node.getBool(); break;
    case TypeInt:
    case TypeUInt:
        try {
            if (param.type == TypeInt) *static_cast<std::int64_t*>(param.value) = node.getInt();
            else *static_cast<std::uint64_t*>(param.value) = node.getUInt();
        } catch (const ConfNode::Get_WrongType&) {
            param.status = QueryWrongType; // a number beyond 64 bits
        }
        break;
    case TypeFloat: *static_cast<double*>(param.value) = node.getFloat(); break;
    case TypeString:
    case TypeDir:
    case TypeFile: {
        std::string text = param.type == TypeString ? node.getString()
                           : param.type == TypeDir  ? node.getDir()
                                                    : node.getFile();
        // The node's own path, without the root's name, so a self-reference is caught at once.
        std::string own = node.getPath();
        auto dot = own.find('.');
        // Seeds visited with that path: for a node at "root.a.b" the seed is "a.b", so a value
        // "${a.b}" stops at once; a path with no dot seeds the empty string.
        std::set<std::string> visited{dot == std::string::npos ? std::string() : own.substr(dot + 1)};
        // A cycle or any other expansion failure leaves the same marker text as the value; no
        // status is set here, so get reports the marker as a complete answer.
        try {
            *static_cast<std::string*>(param.value) = processString(text, visited);
        } catch (const ProcessString_CircularReference&) {
            *static_cast<std::string*>(param.value) = "[ERROR:CIRCULAR-REFERENCE]";
        } catch (const Exception& e) {
            // Too deep or too large: the same answer as a cycle, and the reason in the log.
            NEXLOR_LOG(logger_, LogLevel::Error, "@conf-base.get.expansion-stopped{Stopped expanding the value of \"%\"};%",
                       param.path, e.getText(false));
            *static_cast<std::string*>(param.value) = "[ERROR:CIRCULAR-REFERENCE]";
        }
        break;
    }
    case TypeDateTime: *static_cast<DateTime*>(param.value) = node.getDateTime(); break;
    case TypeTimeOfDay: *static_cast<std::uint64_t*>(param.value) = DateTime(node.getTimeOfDay()).value(); break;
    case TypeTimeZone: *static_cast<TimeZone*>(param.value) = node.getTimeZone(); break;
    case TypeTimeSpan:
        try {
            *static_cast<TimeSpan*>(param.value) = node.getTimeSpan();
        } catch (const ConfNode::Get_WrongType&) {
            // A span that cannot be read is reported with its raw text, which query puts in its
            // message.
            param.status = QueryBadValue;
            param.badValue = node.getValue();
        }
        break;
    case TypeList: *static_cast<std::vector<std::string>*>(param.value) = node.getList(); break;
    case TypeSubEntries: *static_cast<std::vector<std::string>*>(param.value) = node.childOrder(); break;
    default: break;
    }
}

int ConfBase::get(ConfQueryParam& param) {
    NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::get: Path=\"%\"", param.path);
    ConfNodePtr node = getNode(param.path);
    if (!node) {
        param.status = QueryNotFound;
        return Handled;
    }
    // TypeSubEntries may be asked of a node of any type; every other request must name the node's
    // own type.
    if (param.type != TypeSubEntries && param.type != node->getType()) {
        param.status = QueryWrongType;
        return Handled;
    }
    deliver(param, *node);
    // HandledFinal is returned only for a complete answer; any status that deliver set comes back
    // as Handled.
    if (param.status != QueryNotAnswered) return Handled;
    param.status = QueryDone;
    return HandledFinal;
}

int ConfBase::set(ConfQueryParam& param) {
    NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::set: Path=\"%\"", param.path);
    // A set before any data creates an empty tree, so creating nodes works from the start.
    if (!root_) root_ = ConfNode::createRoot();
    if (param.type == TypeCreate) {
        ConfNodePtr node = param.path.empty() ? nullptr : root_->getOrCreateChild(processPath(param.path), param.createType);
        // An empty path, one that yields no node, or one that resolves to the root is refused as
        // invalid.
        if (!node || node == root_) {
            param.status = QueryInvalidPath;
            return Handled;
        }
        // The description is stored only when given and not empty, so an existing one is never
        // cleared here.
        if (param.description && !param.description->empty()) node->setAttribute("description", *param.description);
        param.status = QueryDone;
        return Handled;
    }
    if (param.type == TypeRemove) {
        ConfNodePtr node = getNode(param.path);
        // The root can never be removed; any failure of the removal becomes QueryRemoveFailed
        // instead of escaping the handler.
        if (!node || node == root_) {
            param.status = QueryInvalidPath;
            return Handled;
        }
        try {
            node->getParent().removeChild(node->getName());
            param.status = QueryDone;
        } catch (const Exception&) {
            param.status = QueryRemoveFailed;
        }
        return Handled;
    }
    ConfNodePtr node = getNode(param.path);
    // Checks run in order and the first match wins: missing node, a type differing from the
    // node's, then a type outside 1 to 12.
    if (!node) param.status = QueryNotFound;
    else if (node->getType() != param.type) param.status = QueryWrongType;
    else if (param.type < 1 || param.type > 12) param.status = QueryNoValueType;
    if (param.status != QueryNotAnswered) return Handled;
    switch (param.type) {
    case TypeBool: node->setBool(*static_cast<bool*>(param.value)); break;
    case TypeInt: node->setInt(*static_cast<std::int64_t*>(param.value)); break;
    case TypeUInt: node->setUInt(*static_cast<std::uint64_t*>(param.value)); break;
    case TypeFloat: node->setFloat(*static_cast<double*>(param.value)); break;
    case TypeString: node->setString(*static_cast<std::string*>(param.value)); break;
    case TypeDateTime: node->setValue(static_cast<DateTime*>(param.value)->toText(true, false, true)); break;
    case TypeTimeOfDay: {
        DateTime instant(*static_cast<std::uint64_t*>(param.value));
        node->setValue(instant.toText().substr(11, 8));
        break;
    }
    case TypeTimeZone: node->setTimeZone(*static_cast<TimeZone*>(param.value)); break;
    case TypeTimeSpan: node->setTimeSpan(*static_cast<TimeSpan*>(param.value)); break;
    case TypeDir: node->setDir(*static_cast<std::string*>(param.value)); break;
    case TypeFile: node->setFile(*static_cast<std::string*>(param.value)); break;
    case TypeList: {
        // The "ltype" option says what param.value points to: "str" for a single string, "list"
        // for a vector; with neither, nothing is written and the status is QueryBadListOption.
        auto kind = param.options.find("ltype");
        if (kind != param.options.end() && kind->second == "str")
            node->setList(*static_cast<std::string*>(param.value), param.separator);
        else if (kind != param.options.end() && kind->second == "list")
            node->setList(*static_cast<std::vector<std::string>*>(param.value), param.separator);
        else param.status = QueryBadListOption;
        break;
    }
    default: break;
    }
    if (param.status == QueryNotAnswered) param.status = QueryDone;
    return Handled;
}

int ConfBase::cache(const ImsMessage& message) {
    auto* param = dynamic_cast<ConfDataParam*>(message.parameter);
    if (!param || !param->stream) return NotHandled;
    NEXLOR_LOG(logger_, LogLevel::Verbose + 1, "ConfBase::cache: Handling incoming message");
    NEXLOR_LOG(logger_, LogLevel::Trace, "ConfBase::cache: Unstreaming cache message data");
    StringStream stream(param->stream->data());
    ConfNodePtr incoming = ConfNode::createRoot();
    // The stream is parsed into a fresh tree before the choice between replacing and merging, so
    // root_ is untouched if reading throws.
    incoming->read(stream);
    // A "clear-old" message, or a current root whose name is empty, is replaced outright by the
    // new tree; otherwise the new tree is merged into the existing one, which is created first if
    // there is none.
    if (message.messageType == "clear-old" || (root_ && root_->getName().empty())) {
        root_ = incoming;
        NEXLOR_LOG(logger_, LogLevel::Debug, "ConfBase::cache: Replaced old configuration data");
        return Handled;
    }
    if (!root_) root_ = ConfNode::createRoot();
    if (!root_->merge(*incoming)) {
        NEXLOR_LOG(logger_, LogLevel::Error,
                   "@config.cache.merge{Failed to merge new configuration data with old}; (New data stream: %)",
                   param->stream->data());
        return NotHandled;
    }
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfBase::cache: Merged new configuration data with old");
    return Handled;
}

} // namespace NexlorCorelib
