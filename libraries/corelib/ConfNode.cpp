/*
 * Implements ConfNode: creation on the heap behind shared handles, tree links, dotted-path lookup,
 * typed reading and writing of the value text, stream serialization and merging. Every typed
 * getter and setter first passes requireType, which throws Get_WrongType or Set_WrongType when the
 * node's type differs. The getters then parse value_ on each call, and the setters format into it.
 * Children are held twice, by name in children_ and in insertion order in order_. addChild,
 * removeChild and clearChildren keep both in step with the parent_ back-pointers, and copy, write
 * and merge walk order_ so the order survives.
 */
#include "ConfNode.h"

#include "ConfIntegerText.h"
#include "StringTools.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <new>

namespace NexlorCorelib {

namespace {
// Indexed by type code 0 to 21; codes 14 and 15 (TypeCreate, TypeRemove) have no name and map to
// "undefined".
const char* const kTypeNames[] = {"none",     "bool",        "int",        "uint",         "float",
                                  "string",   "datetime",    "time-of-day", "timezone",    "timespan",
                                  "dir",      "file",        "list",       "sub-entries",  nullptr,
                                  nullptr,    "system string", "local int", "local uint",  "local float",
                                  "local string", "local set"};

// Splits at the first dot: "a.b.c" gives "a" and "b.c", and "a" gives "a" and "".
std::pair<std::string, std::string> cutHead(const std::string& path) {
    auto dot = path.find('.');
    if (dot == std::string::npos) return {path, ""};
    return {path.substr(0, dot), path.substr(dot + 1)};
}
} // namespace

std::string confTypeName(int type) {
    if (type < 0 || type > 21 || !kTypeNames[type]) return "undefined";
    return kTypeNames[type];
}

ConfNode::ConfNode(std::string name, int type) : name_(std::move(name)), type_(type) {}

// Children can outlive this node through other handles; clearing their back-pointers keeps them
// from reaching a freed parent.
ConfNode::~ConfNode() {
    for (auto& [name, child] : children_)
        if (child) child->parent_ = nullptr;
}

ConfNodePtr ConfNode::create(const std::string& name, int type) {
    // If the shared_ptr construction fails, it deletes the node itself, so the catch needs no
    // cleanup; both failure paths report Factory_OutOfMemory.
    ConfNode* node = new (std::nothrow) ConfNode(name, type);
    if (!node) NEXLOR_THROW(Factory_OutOfMemory, kOutOfMemoryMessage);
    try {
        return ConfNodePtr(node);
    } catch (const std::bad_alloc&) {
        NEXLOR_THROW(Factory_OutOfMemory, kOutOfMemoryMessage);
    }
}

ConfNodePtr ConfNode::copy(const ConfNode& source) {
    ConfNodePtr node = create(source.name_, source.type_);
    node->attributes_ = source.attributes_;
    node->value_ = source.value_;
    node->list_ = source.list_;
    node->separator_ = source.separator_;
    // Recursing through order_ rebuilds the children in their original order, and addChild makes
    // the new node their parent.
    for (const auto& name : source.order_) node->addChild(copy(*source.children_.at(name)));
    return node;
}

// Recursive: a root named "root" with child "source" and grandchild "dir" gives "root.source.dir".
std::string ConfNode::getPath() const { return parent_ ? parent_->getPath() + "." + name_ : name_; }

ConfNode& ConfNode::getParent() const {
    if (!parent_) throw GetParent_NoParent();
    return *parent_;
}

void ConfNode::addChild(const ConfNodePtr& child) {
    if (children_.count(child->name_))
        NEXLOR_THROW(AddChild_NameAlreadyInUse,
                     "@conf-node.add-child.name-already-in-use{Cannot add child node \"%\" to \"%\" because another "
                     "child with that name already exists};",
                     child->name_, getPath());
    children_[child->name_] = child;
    order_.push_back(child->name_);
    child->parent_ = this;
}

void ConfNode::removeChild(const std::string& name) {
    auto found = children_.find(name);
    if (found == children_.end())
        NEXLOR_THROW(RemoveChild_NotFound,
                     "@conf-node.remove-child.not-found{Cannot remove child node \"%\" from \"%\" because no such child "
                     "exists};",
                     name, getPath());
    found->second->parent_ = nullptr;
    children_.erase(found);
    // addChild refuses duplicate names, so each name is in order_ at most once and the first match
    // is the only one.
    for (auto it = order_.begin(); it != order_.end(); ++it)
        if (*it == name) {
            order_.erase(it);
            break;
        }
}

void ConfNode::clearChildren() {
    for (auto& [name, child] : children_) child->parent_ = nullptr;
    children_.clear();
    order_.clear();
}

// An empty head, as for "" or ".x", yields an empty handle, and so does a missing component at any
// level.
ConfNodePtr ConfNode::getChild(const std::string& path) const {
    auto [head, rest] = cutHead(path);
    if (head.empty()) return nullptr;
    auto found = children_.find(head);
    if (found == children_.end()) return nullptr;
    return rest.empty() ? found->second : found->second->getChild(rest);
}

// For "a.b" with TypeInt, "a" is found or created as TypeNone and kept whatever its type, then "b"
// is resolved inside it. An existing "b" of another type is removed with its whole subtree and
// recreated empty as TypeInt.
ConfNodePtr ConfNode::getOrCreateChild(const std::string& path, int type) {
    auto [head, rest] = cutHead(path);
    if (head.empty()) return nullptr;
    bool last = rest.empty();
    auto found = children_.find(head);
    ConfNodePtr child = found == children_.end() ? nullptr : found->second;
    if (child && last && child->type_ != type) {
        removeChild(head);
        child = nullptr;
    }
    if (!child) {
        child = create(head, last ? type : TypeNone);
        addChild(child);
    }
    return last ? child : child->getOrCreateChild(rest, type);
}

// forSet only picks the exception and wording; matching types return at once.
void ConfNode::requireType(int type, const char* phrase, bool forSet) const {
    if (type_ == type) return;
    if (forSet)
        NEXLOR_THROW(Set_WrongType, std::string("@conf-node.set.wrong-type{Trying to set ") + phrase + " in node " +
                                        getPath() + " but this node is of type " + confTypeName(type_) + "};");
    NEXLOR_THROW(Get_WrongType, std::string("@conf-node.get.wrong-type{Trying to get ") + phrase + " from node " +
                                    getPath() + " but this node is of type " + confTypeName(type_) + "};");
}

// Never returns. The out-of-range case reuses Get_WrongType, so callers that catch wrong types
// also catch overflow.
void ConfNode::outOfRange(const char* phrase) const {
    NEXLOR_THROW(Get_WrongType, std::string("@conf-node.get.out-of-range{Trying to get ") + phrase + " from node " +
                                    getPath() + " but its value " + value_ + " is out of range};");
}

bool ConfNode::getBool() const {
    requireType(TypeBool, "bool value", false);
    // Comparison is case-sensitive; any other text, "True" included, reads as false.
    return value_ == "true" || value_ == "yes" || value_ == "on" || value_ == "active" || value_ == "ok";
}

std::int64_t ConfNode::getInt() const {
    requireType(TypeInt, "int value", false);
    std::size_t at = 0;
    // An optional leading "-" is taken, then readDigits stops at the first non-digit: "12ab" reads
    // 12 and "" reads 0. "-9223372036854775808" fits because toSigned allows one more for
    // negatives, while "9223372036854775808" throws.
    bool negative = !value_.empty() && value_[0] == '-';
    if (negative) ++at;
    std::uint64_t magnitude = 0;
    std::int64_t value = 0;
    if (!ConfIntegerText::readDigits(value_, at, magnitude) || !ConfIntegerText::toSigned(magnitude, negative, value))
        outOfRange("int value");
    return value;
}

std::uint64_t ConfNode::getUInt() const {
    requireType(TypeUInt, "uint value", false);
    std::size_t at = 0;
    std::uint64_t value = 0;
    // A text that does not start with a digit, "-1" included, reads as 0; only a number past the
    // largest unsigned 64-bit value throws.
    if (!ConfIntegerText::readDigits(value_, at, value)) outOfRange("uint value");
    return value;
}

double ConfNode::getFloat() const {
    requireType(TypeFloat, "float value", false);
    // Text that strtod cannot read gives 0. An infinity, such as from "1e999", is clamped to the
    // largest finite double of its sign, while NaN passes through because both comparisons are
    // false.
    double value = std::strtod(value_.c_str(), nullptr);
    return value > DBL_MAX ? DBL_MAX : (value < -DBL_MAX ? -DBL_MAX : value);
}

std::string ConfNode::getString() const {
    requireType(TypeString, "string value", false);
    return value_;
}

DateTime ConfNode::getDateTime() const {
    requireType(TypeDateTime, "datetime value", false);
    return DateTime(DateTimeDetails(value_));
}

DateTimeDetails ConfNode::getTimeOfDay() const {
    requireType(TypeTimeOfDay, "time-of-day value", false);
    // A bare time such as "08:30:00" is completed to "2000-01-01T08:30:00" so the datetime parser
    // accepts it, and the result is returned as local details.
    return DateTime(DateTimeDetails("2000-01-01T" + value_)).toLocalDetails();
}

TimeZone ConfNode::getTimeZone() const {
    requireType(TypeTimeZone, "timezone value", false);
    return TimeZone(value_);
}

TimeSpan ConfNode::getTimeSpan() const {
    requireType(TypeTimeSpan, "timespan value", false);
    // A value that is no duration as a whole ("2x", "P1H") would read as
    // another span or as none: the setting is refused instead.
    TimeSpan span;
    if (!TimeSpan::read(value_, span))
        NEXLOR_THROW(Get_WrongType, "@conf-node.get.bad-span{Node % holds \"%\", which is no span: write it as an "
                                    "ISO-8601 duration such as PT1H};",
                     getPath(), value_);
    return span;
}

std::string ConfNode::getDir() const {
    requireType(TypeDir, "dir value", false);
    std::string dir = value_;
    // So "C:\data\" gives "C:/data" and "///" gives "/".
    for (char& c : dir)
        if (c == '\\') c = '/';
    // Trailing separators go, but the root directory stays "/".
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string ConfNode::getFile() const {
    requireType(TypeFile, "file value", false);
    std::string file = value_;
    for (char& c : file)
        if (c == '\\') c = '/';
    return file;
}

const std::vector<std::string>& ConfNode::getList() const {
    requireType(TypeList, "list value", false);
    return list_;
}

void ConfNode::setBool(bool value) {
    requireType(TypeBool, "bool value", true);
    value_ = value ? "true" : "false";
}

void ConfNode::setInt(std::int64_t value) {
    requireType(TypeInt, "int value", true);
    value_ = std::to_string(value);
}

void ConfNode::setUInt(std::uint64_t value) {
    requireType(TypeUInt, "uint value", true);
    value_ = std::to_string(value);
}

void ConfNode::setFloat(double value) {
    requireType(TypeFloat, "float value", true);
    value_ = StringTools::formatDouble(value);
}

void ConfNode::setString(const std::string& value) {
    requireType(TypeString, "string value", true);
    value_ = value;
}

void ConfNode::setTimeZone(const TimeZone& value) {
    requireType(TypeTimeZone, "timezone value", true);
    value_ = value.toText();
}

void ConfNode::setTimeSpan(const TimeSpan& value) {
    requireType(TypeTimeSpan, "timespan value", true);
    value_ = value.toText();
}

void ConfNode::setDir(const std::string& value) {
    requireType(TypeDir, "dir value", true);
    value_ = value;
}

void ConfNode::setFile(const std::string& value) {
    requireType(TypeFile, "file value", true);
    value_ = value;
}

void ConfNode::setList(const std::string& text, char separator) {
    requireType(TypeList, "list value", true);
    list_.clear();
    separator_ = separator;
    std::size_t start = 0;
    // "a,,b," gives "a", "" and "b", "" gives no element, and "," gives one empty element. The
    // separator is kept for toString and write.
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        list_.push_back(text.substr(start, at - start));
    if (start < text.size()) list_.push_back(text.substr(start));
}

void ConfNode::setList(const std::vector<std::string>& elements, char separator) {
    requireType(TypeList, "list value", true);
    list_ = elements;
    separator_ = separator;
}

void ConfNode::addListElement(const std::string& text) {
    requireType(TypeList, "add list value element", true);
    list_.push_back(text);
}

std::string ConfNode::toString() const {
    switch (type_) {
    // Each case goes through its typed getter, so values come out normalized (a dir loses its
    // trailing "/"), and a value that fails to parse throws here too. Types without a case (none,
    // sub-entries, create, remove and the system and local types) give "".
    case TypeBool: return getBool() ? "true" : "false";
    case TypeInt: return std::to_string(getInt());
    case TypeUInt: return std::to_string(getUInt());
    case TypeFloat: return StringTools::formatDouble(getFloat());
    case TypeString: return value_;
    case TypeDateTime: return getDateTime().toText(true);
    case TypeTimeOfDay: return getTimeOfDay().toText().substr(11, 8);
    case TypeTimeZone: return getTimeZone().toText();
    case TypeTimeSpan: return getTimeSpan().toText();
    case TypeDir: return getDir();
    case TypeFile: return getFile();
    case TypeList: {
        std::string joined;
        for (const auto& element : list_) {
            if (!joined.empty()) joined += separator_;
            joined += element;
        }
        return joined;
    }
    default: return "";
    }
}

void ConfNode::write(StreamBase& stream) const {
    // read must mirror this order exactly: name, type and value; for lists the separator, count
    // and elements; the attribute count and pairs; then the child count and each child recursively
    // in insertion order.
    stream << name_ << type_ << value_;
    if (type_ == TypeList) {
        stream << separator_ << static_cast<unsigned>(list_.size());
        for (const auto& element : list_) stream << element;
    }
    stream << static_cast<unsigned>(attributes_.size());
    for (const auto& [name, value] : attributes_) stream << name << value;
    stream << static_cast<unsigned>(order_.size());
    for (const auto& name : order_) children_.at(name)->write(stream);
}

void ConfNode::read(StreamBase& stream) {
    // Every loop also stops at the end of the stream, so a truncated stream yields fewer elements,
    // attributes or children instead of reading past it. A non-list node keeps its old list_.
    stream >> name_ >> type_ >> value_;
    if (type_ == TypeList) {
        list_.clear();
        unsigned count = 0;
        stream >> separator_ >> count;
        for (unsigned i = 0; i < count && !stream.atEnd(); ++i) {
            std::string element;
            stream >> element;
            list_.push_back(element);
        }
    }
    attributes_.clear();
    unsigned attributes = 0;
    stream >> attributes;
    for (unsigned i = 0; i < attributes && !stream.atEnd(); ++i) {
        std::string name, value;
        stream >> name >> value;
        attributes_[name] = value;
    }
    // Old children are dropped before the new ones are added; a repeated child name in the stream
    // makes addChild throw.
    clearChildren();
    unsigned children = 0;
    stream >> children;
    for (unsigned i = 0; i < children && !stream.atEnd(); ++i) {
        ConfNodePtr child = createRoot();
        child->read(stream);
        addChild(child);
    }
}

bool ConfNode::merge(const ConfNode& other) {
    if (name_ != other.name_) return false;
    // Type and value always come from other, while list elements and separator come from it only
    // when it is a list. Attributes are added or overwritten, never removed.
    type_ = other.type_;
    value_ = other.value_;
    if (other.type_ == TypeList) {
        list_ = other.list_;
        separator_ = other.separator_;
    }
    for (const auto& [name, value] : other.attributes_) attributes_[name] = value;
    for (const auto& name : other.order_) {
        // Each incoming child is deep-copied first, so an appended child is never shared with
        // other's tree. A same-named child is merged recursively, and children found only in this
        // node stay.
        ConfNodePtr incoming = copy(*other.children_.at(name));
        auto mine = children_.find(name);
        if (mine != children_.end()) mine->second->merge(*incoming);
        else addChild(incoming);
    }
    return true;
}

} // namespace NexlorCorelib
