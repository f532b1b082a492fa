// The one data type of the configuration: a named, typed node holding one
// value as text, string attributes and named children (kept by name and in the
// order they were added). Nodes live on the heap behind shared handles; a
// parent owns its children, a child knows its parent by a plain back-pointer.
// Typed getters and setters refuse a node of another type (never convert).
#pragma once

#include "DateTime.h"
#include "Exception.h"
#include "ParamStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NexlorCorelib {

// Type codes of nodes and of queries.
enum ConfType : int {
    TypeNone = 0, TypeBool = 1, TypeInt = 2, TypeUInt = 3, TypeFloat = 4, TypeString = 5, TypeDateTime = 6,
    TypeTimeOfDay = 7, TypeTimeZone = 8, TypeTimeSpan = 9, TypeDir = 10, TypeFile = 11, TypeList = 12,
    TypeSubEntries = 13, TypeCreate = 14, TypeRemove = 15, TypeSystemString = 16, TypeLocalInt = 17,
    TypeLocalUInt = 18, TypeLocalFloat = 19, TypeLocalString = 20, TypeLocalSet = 21
};

// "none", "bool", ... "local set"; "undefined" for codes without a name.
std::string confTypeName(int type);

class ConfNode;
using ConfNodePtr = std::shared_ptr<ConfNode>;

class ConfNode {
public:
    NEXLOR_EXCEPTION(Factory_OutOfMemory);
    NEXLOR_EXCEPTION(Get_WrongType);
    NEXLOR_EXCEPTION(Set_WrongType);
    NEXLOR_EXCEPTION(GetParent_NoParent);
    NEXLOR_EXCEPTION(AddChild_NameAlreadyInUse);
    NEXLOR_EXCEPTION(RemoveChild_NotFound);

    virtual ~ConfNode();

    static ConfNodePtr create(const std::string& name, int type = TypeNone);
    static ConfNodePtr createRoot() { return create("root"); }
    // A deep copy without parent.
    static ConfNodePtr copy(const ConfNode& node);

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    int getType() const { return type_; }
    void setType(int type) { type_ = type; }
    const std::string& getValue() const { return value_; }
    void setValue(const std::string& text) { value_ = text; }
    const std::map<std::string, std::string>& getAttributes() const { return attributes_; }
    void setAttribute(const std::string& name, const std::string& value) { attributes_[name] = value; }
    char getSeparator() const { return separator_; }
    void setSeparator(char separator) { separator_ = separator; }

    // "root.source.dir": the parent's path, ".", the own name.
    std::string getPath() const;
    ConfNode& getParent() const;
    bool hasParent() const { return parent_ != nullptr; }

    void addChild(const ConfNodePtr& child);
    void removeChild(const std::string& name);
    // Removes every child (the tree below goes when no handle holds it).
    void clearChildren();
    // The node at a dotted path below this one, or an empty handle.
    ConfNodePtr getChild(const std::string& path) const;
    // The node at a dotted path, created (intermediate nodes of type "none")
    // when missing; a last component of another type is replaced.
    ConfNodePtr getOrCreateChild(const std::string& path, int type);
    const std::map<std::string, ConfNodePtr>& children() const { return children_; }
    const std::vector<std::string>& childOrder() const { return order_; }

    bool getBool() const;
    // A number that does not fit in 64 bits fails with Get_WrongType.
    std::int64_t getInt() const;
    std::uint64_t getUInt() const;
    double getFloat() const;
    std::string getString() const;
    DateTime getDateTime() const;
    DateTimeDetails getTimeOfDay() const;
    TimeZone getTimeZone() const;
    TimeSpan getTimeSpan() const;
    // "\" becomes "/", trailing "/" cut ("/" itself stays).
    std::string getDir() const;
    // "\" becomes "/".
    std::string getFile() const;
    const std::vector<std::string>& getList() const;

    void setBool(bool value);
    void setInt(std::int64_t value);
    void setUInt(std::uint64_t value);
    void setFloat(double value);
    void setString(const std::string& value);
    void setTimeZone(const TimeZone& value);
    void setTimeSpan(const TimeSpan& value);
    void setDir(const std::string& value);
    void setFile(const std::string& value);
    // Splits the text at the separator: empty stretches are elements, an empty
    // remainder after the last separator is not.
    void setList(const std::string& text, char separator);
    void setList(const std::vector<std::string>& elements, char separator);
    void addListElement(const std::string& text);

    // The value as text whatever the type.
    std::string toString() const;

    // The node and its subtree through a typed stream, field by field.
    void write(StreamBase& stream) const;
    void read(StreamBase& stream);

    // Lays another node over this one: its type, value (a list's elements and
    // separator too), attributes and (recursively) children. False, changing nothing, when the names differ.
    bool merge(const ConfNode& other);

private:
    ConfNode(std::string name, int type);
    void requireType(int type, const char* phrase, bool forSet) const;
    [[noreturn]] void outOfRange(const char* phrase) const;

    std::string name_;
    int type_;
    std::map<std::string, std::string> attributes_;
    std::string value_;
    std::vector<std::string> list_;
    char separator_ = '\n';
    ConfNode* parent_ = nullptr;
    std::map<std::string, ConfNodePtr> children_;
    std::vector<std::string> order_;
};

} // namespace NexlorCorelib
