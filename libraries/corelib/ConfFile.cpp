/*
 * Turns the text of one brace-format file into a ConfNode tree and hands that tree to the
 * configuration store. BraceParser reads the bytes once, front to back, keeping a position and a
 * line counter. topLevelName reads up to the first "{", then body reads attributes, list elements
 * and child blocks, recursing once per block until its "}". load runs loadFileIntoMemory, which
 * fills root_, and then sendToBase, which sends root_ and drops it.
 */
#include "ConfFile.h"

#include "ConfParams.h"
#include "FileTools.h"

namespace NexlorCorelib {

namespace {

// Line feed is left out because it ends attribute values and list elements.
bool isSkipped(unsigned char c) { return c == ' ' || c == '\t' || c == 11 || c == '\r'; }

int typeOfKeyword(const std::string& keyword) {
    // Built once; "float" and "double" both give TypeFloat, and any other word gives -1.
    static const std::map<std::string, int> keywords = {
        {"bool", TypeBool},         {"int", TypeInt},         {"uint", TypeUInt},   {"float", TypeFloat},
        {"double", TypeFloat},      {"string", TypeString},   {"datetime", TypeDateTime},
        {"time-of-day", TypeTimeOfDay}, {"timezone", TypeTimeZone}, {"timespan", TypeTimeSpan},
        {"dir", TypeDir},           {"file", TypeFile},       {"list", TypeList}};
    auto found = keywords.find(keyword);
    return found == keywords.end() ? -1 : found->second;
}

// The byte-level reader of one file.
class BraceParser {
public:
    BraceParser(const std::string& content, const std::string& fileName) : text_(content), file_(fileName) {}

    ConfNodePtr parseFile() {
        ConfNodePtr root = ConfNode::createRoot();
        root->setName(topLevelName());
        body(*root, 1);
        return root;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // Lines are counted as bytes are consumed, so a "\n" just read already counts toward the next
    // line; callers save line_ first to report the byte's own line.
    unsigned char next() {
        unsigned char c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '\n') ++line_;
        return c;
    }

    // Whitespace and line feeds are dropped, so "my app {" names the root "myapp". If the text has
    // no "{", body then throws Load_PrematureEndOfFile.
    std::string topLevelName() {
        std::string name;
        while (!atEnd()) {
            int lineOfByte = line_;
            unsigned char c = next();
            if (c == '{') break;
            if (isSkipped(c) || c == '\n') continue;
            if (c < 32 || c >= 128 || c == '}' || c == '.')
                NEXLOR_THROW(ConfFile::Load_InvalidNodeName,
                             "@conf-file.load.invalid-node-name{Invalid node name in line % in file \"%\"};", lineOfByte,
                             file_);
            name += static_cast<char>(c);
        }
        return name;
    }

    void premature() {
        NEXLOR_THROW(ConfFile::Load_PrematureEndOfFile,
                     "@conf-file.load.premature-end-of-file{Premature end of file in line % in file \"%\"};", line_, file_);
    }

    // Takes every byte after "=" up to the line feed, spaces included, then strips one pair of
    // enclosing double quotes. type, value and separator fill the node's own fields; other names
    // become plain attributes.
    void attribute(ConfNode& node, const std::string& name) {
        std::string value;
        for (;;) {
            if (atEnd()) premature();
            if (text_[pos_] == '\n') break;
            value += static_cast<char>(next());
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (name == "type") {
            int type = typeOfKeyword(value);
            if (type < 0)
                NEXLOR_THROW(ConfFile::Load_InvalidNodeType,
                             "@conf-file.load.invalid-node-type{Invalid node type \"%\" in line % in file \"%\"};", value,
                             line_, file_);
            node.setType(type);
        } else if (name == "value") {
            node.setValue(value);
        } else if (name == "separator") {
            // Only the first character counts; an empty value restores the line feed.
            node.setSeparator(value.empty() ? '\n' : value[0]);
        } else {
            node.setAttribute(name, value);
        }
        next(); // the line feed
    }

    // depth is 1 for the root block. The list test is redone for every byte, so "type=list" must
    // come before the elements; until then quotes and the separator are ordinary bytes.
    void body(ConfNode& node, int depth) {
        std::string token;
        bool quoted = false;
        for (;;) {
            if (atEnd()) premature();
            int lineOfByte = line_;
            unsigned char c = next();
            bool list = node.getType() == TypeList;
            // In quotes, a backslash before a quote yields the quote, and a backslash before
            // anything else is kept: "a\"b\n" gives a"b\n with the backslash and n intact.
            // Separators and line feeds inside quotes stay in the element.
            if (list && quoted) {
                if (c == '"') {
                    quoted = false;
                } else if (c == '\\') {
                    if (atEnd()) premature();
                    unsigned char escaped = next();
                    if (escaped != '"') token += '\\';
                    token += static_cast<char>(escaped);
                } else {
                    token += static_cast<char>(c);
                }
                continue;
            }
            if (list && c == '"') {
                quoted = true;
            } else if (c == '\n') {
                if (list && !token.empty()) node.addListElement(token);
                if (list) token.clear();
            } else if (list && c == static_cast<unsigned char>(node.getSeparator())) {
                node.addListElement(token);
                token.clear();
            } else if (isSkipped(c)) {
                continue;
            } else if (c == '=') {
                if (token.empty())
                    NEXLOR_THROW(ConfFile::Load_MissingAttributeName,
                                 "@conf-file.load.missing-attribute-name{Missing attribute name in line % in file \"%\"};",
                                 lineOfByte, file_);
                attribute(node, token);
                token.clear();
            } else if (c == '{') {
                if (token.empty())
                    NEXLOR_THROW(ConfFile::Load_MissingNodeName,
                                 "@conf-file.load.missing-node-name{Missing node name in line % in file \"%\"};",
                                 lineOfByte, file_);
                // With the root at depth 1, blocks run at most at depth 200; opening one more
                // block there throws.
                if (depth >= ConfFile::kMaximumDepth)
                    NEXLOR_THROW(ConfFile::Load_NestedTooDeep,
                                 "@conf-file.load.nested-too-deep{Nodes nested deeper than % levels in line % in file "
                                 "\"%\"};",
                                 ConfFile::kMaximumDepth, lineOfByte, file_);
                // The child joins node only after its whole block has parsed; a sibling of the
                // same name makes addChild throw.
                ConfNodePtr child = ConfNode::createRoot();
                child->setName(token);
                token.clear();
                try {
                    body(*child, depth + 1);
                    node.addChild(child);
                } catch (Exception& e) {
                    e.addLocation(locationMarker(__FILE__, __LINE__));
                    throw;
                }
            } else if (c == '}') {
                return;
            } else {
                token += static_cast<char>(c);
            }
        }
    }

    const std::string& text_;
    std::string file_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

ConfFile::ConfFile() : ImsAgent("conf-file") {}

ConfNodePtr ConfFile::parse(const std::string& content, const std::string& fileName) {
    return BraceParser(content, fileName).parseFile();
}

void ConfFile::load(const std::string& path, bool clearOld) {
    loadFileIntoMemory(path);
    sendToBase(clearOld);
}

void ConfFile::loadFileIntoMemory(const std::string& path) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfFile::loadFileIntoMemory: Loading \"%\"", path);
    if (!FileTools::exists(path))
        NEXLOR_THROW(Load_FileNotFound, "@conf-file.load.file-not-found{Configuration file \"%\" was not found};", path);
    std::string content;
    if (!FileTools::readWholeFile(path, content))
        NEXLOR_THROW(Load_FileError, "@conf-file.load.file-error{Failed to load file \"%\"};", path);
    root_ = parse(content, path);
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfFile::loadFileIntoMemory: Successfully loaded");
}

// With nothing loaded, an empty root is sent. root_ is dropped only after a successful send; after
// Load_FailedToSendToBase it still holds the tree.
void ConfFile::sendToBase(bool clearOld) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfFile::sendToBase: Sending to local configuration base");
    if (!root_) root_ = ConfNode::createRoot();
    if (!sendTreeToStore(*this, *root_, clearOld))
        NEXLOR_THROW(Load_FailedToSendToBase,
                     "@conf-file.load.failed-to-send-to-base{Failed to send configuration data to configuration base};");
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfFile::send: Successfully sent");
    root_.reset();
}

} // namespace NexlorCorelib
