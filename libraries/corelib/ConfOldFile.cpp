#include "ConfOldFile.h"

#include "ConfParams.h"
#include "FileTools.h"
#include "StringTools.h"
#include "TimeSpan.h"

#include <algorithm>
#include <cctype>

namespace NexlorCorelib {

namespace {

bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == 11 || c == '\r' || c == '\n'; }

class DeclarationParser {
public:
    DeclarationParser(const std::string& content, const std::string& fileName) : text_(content), file_(fileName) {}

    // Reads every top-level declaration into the raw root.
    void parseAll(ConfNode& root) {
        try {
            for (;;) {
                ConfNodePtr node = ConfNode::createRoot();
                declaration(*node, 1);
                root.addChild(node);
            }
        } catch (const ConfOldFile::LoadNode_EndOfNodes&) {
            // The normal end.
        }
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    unsigned char next() {
        unsigned char c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '\n') ++line_;
        return c;
    }
    void skipWhite() {
        while (!atEnd() && isWhite(static_cast<unsigned char>(text_[pos_]))) next();
    }
    void premature() {
        NEXLOR_THROW(ConfOldFile::Load_PrematureEndOfFile,
                     "@conf-old-file.load.premature-end-of-file{Premature end of file in line % in file \"%\"};", line_,
                     file_);
    }
    void invalid() {
        NEXLOR_THROW(ConfOldFile::Load_InvalidNode,
                     "@conf-old-file.load.invalid-node{Invalid configuration node definition in line % in file \"%\"};",
                     line_, file_);
    }
    // Bytes up to (not including) the stop byte, which is consumed; false at the end.
    bool readUpTo(char stop, std::string& out) {
        while (!atEnd()) {
            unsigned char c = next();
            if (c == static_cast<unsigned char>(stop)) return true;
            out += static_cast<char>(c);
        }
        return false;
    }

    void declaration(ConfNode& node, int depth) {
        skipWhite();
        std::string name;
        bool complete = readUpTo('(', name);
        name = StringTools::trimRight(name);
        if (name.empty()) throw ConfOldFile::LoadNode_EndOfNodes();
        if (!complete) premature();
        std::string typeName;
        if (!readUpTo(')', typeName)) premature();
        typeName = StringTools::trim(typeName);
        node.setName(name);
        node.setType(ConfOldFile::typeOfName(typeName));
        skipWhite();
        if (atEnd()) premature();
        std::string value;
        if (next() == '=') {
            skipWhite();
            if (atEnd()) premature();
            if (next() == '"' && !readUpTo('"', value)) premature();
        }
        node.setValue(value);
        skipWhite();
        if (atEnd()) premature();
        if (next() != '{') invalid();
        for (;;) {
            skipWhite();
            if (atEnd()) premature();
            if (text_[pos_] == '}') {
                next();
                return;
            }
            if (depth >= ConfOldFile::kMaximumDepth)
                NEXLOR_THROW(ConfOldFile::Load_NestedTooDeep,
                             "@conf-old-file.load.nested-too-deep{Nodes nested deeper than % levels in line % in file "
                             "\"%\"};",
                             ConfOldFile::kMaximumDepth, line_, file_);
            ConfNodePtr child = ConfNode::createRoot();
            declaration(*child, depth + 1);
            node.addChild(child);
        }
    }

    const std::string& text_;
    std::string file_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// Turns the raw tree into the converted one, resolving references against the raw root.
class Converter {
public:
    Converter(const ConfNode& rawRoot, const std::string& fileName) : root_(rawRoot), file_(fileName) {}

    ConfNodePtr convert(const ConfNode& raw) {
        ConfNodePtr node = ConfNode::create(raw.getName(), raw.getType());
        for (const auto& [name, value] : raw.getAttributes()) node->setAttribute(name, value);
        node->setValue(value(raw).text);
        for (const auto& name : raw.childOrder()) node->addChild(convert(*raw.children().at(name)));
        return node;
    }

private:
    // A converted value and how deeply references are nested in it (0: none).
    struct Resolved {
        std::string text;
        int depth = 0;
    };

    // The converted value of a node; remembered unless a cycle was cut while it
    // was worked out (then it depends on where the chain started).
    Resolved value(const ConfNode& raw) {
        if (auto known = done_.find(&raw); known != done_.end()) return known->second;
        std::size_t cyclesBefore = cycles_;
        Resolved result = convertValue(raw);
        if (cycles_ == cyclesBefore) done_[&raw] = result;
        return result;
    }

    Resolved convertValue(const ConfNode& raw) {
        const std::string& text = raw.getValue();
        switch (raw.getType()) {
        case TypeString: return resolve(text);
        case TypeTimeSpan: return {ConfOldFile::convertSpan(text), 0};
        case TypeDir: {
            Resolved dir = resolve(text);
            if (!dir.text.empty() && dir.text.back() != '/' && dir.text.back() != '\\') dir.text += '/';
            dir.text = FileTools::normalisePath(dir.text);
            return dir;
        }
        case TypeFile: {
            Resolved file = resolve(text);
            file.text = FileTools::normalisePath(file.text);
            return file;
        }
        default: return {text, 0};
        }
    }

    // "${path}" replaced by the converted value of the node at path. A path met
    // again inside its own resolution is left as written, so cycles end. A
    // value stops growing at 1 MiB (the rest of its references stay as
    // written), and past a budget of replacements and replaced bytes for the
    // whole file no more references are resolved, so references that double at every level end
    // too. References nested deeper than the limit fail the load.
    Resolved resolve(const std::string& text) {
        Resolved out;
        std::size_t pos = 0;
        while (true) {
            std::size_t dollar = text.find('$', pos);
            if (dollar == std::string::npos || dollar + 3 >= text.size()) break;
            if (text[dollar + 1] != '{') {
                out.text.append(text, pos, dollar + 1 - pos);
                pos = dollar + 1;
                continue;
            }
            std::size_t close = text.find('}', dollar + 2);
            if (close == std::string::npos) break;
            out.text.append(text, pos, dollar - pos);
            pos = close + 1;
            std::string path = text.substr(dollar + 2, close - dollar - 2);
            ConfNodePtr target = root_.getChild(path);
            if (target && resolving_.count(path)) ++cycles_;
            if (!target || resolving_.count(path) || replacements_ >= kReplacementBudget ||
                replacedBytes_ > kReplacedBytesBudget) {
                out.text.append(text, dollar, close + 1 - dollar);
                continue;
            }
            if (static_cast<int>(resolving_.size()) >= ConfOldFile::kMaximumReferenceDepth)
                NEXLOR_THROW(ConfOldFile::Load_ReferencesTooDeep,
                             "@conf-old-file.load.references-too-deep{References nested deeper than % levels at "
                             "\"%\" in file \"%\"};",
                             ConfOldFile::kMaximumReferenceDepth, path, file_);
            resolving_.insert(path);
            Resolved replacement = value(*target);
            resolving_.erase(path);
            if (out.text.size() + replacement.text.size() + (text.size() - pos) > kLargestValue) {
                pos = dollar;
                break;
            }
            if (replacement.depth + 1 > ConfOldFile::kMaximumReferenceDepth)
                NEXLOR_THROW(ConfOldFile::Load_ReferencesTooDeep,
                             "@conf-old-file.load.references-too-deep{References nested deeper than % levels at "
                             "\"%\" in file \"%\"};",
                             ConfOldFile::kMaximumReferenceDepth, path, file_);
            out.depth = std::max(out.depth, replacement.depth + 1);
            ++replacements_;
            replacedBytes_ += replacement.text.size();
            out.text += replacement.text;
        }
        out.text.append(text, pos, std::string::npos);
        return out;
    }

    static constexpr std::size_t kLargestValue = 1 << 20;
    static constexpr std::size_t kReplacementBudget = 10000;
    static constexpr std::size_t kReplacedBytesBudget = std::size_t{16} << 20;
    const ConfNode& root_;
    std::string file_;
    std::set<std::string> resolving_;
    std::map<const ConfNode*, Resolved> done_;
    std::size_t cycles_ = 0;
    std::size_t replacements_ = 0;
    std::size_t replacedBytes_ = 0;
};

} // namespace

ConfOldFile::ConfOldFile() : ImsAgent("conf-old-file") {}

int ConfOldFile::typeOfName(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"String", TypeString},      {"Bool", TypeBool},          {"Integer", TypeInt},
        {"Real", TypeFloat},         {"DirName", TypeDir},        {"FileName", TypeFile},
        {"DateTime", TypeDateTime},  {"Date", TypeDateTime},      {"Time", TypeTimeOfDay},
        {"TimeSpan", TypeTimeSpan},  {"NetworkAddress", TypeString}, {"NetworkIP", TypeString},
        {"NetworkPort", TypeInt}};
    if (name.empty()) return TypeNone;
    auto found = names.find(name);
    return found == names.end() ? TypeString : found->second;
}

std::string ConfOldFile::convertSpan(const std::string& old) {
    // Spans are read from their "P" on, so the result always starts with one.
    // A text that does not convert whole (a unit without a number, something
    // after the last unit: "2x", "hourly") stays as written, so that reading
    // it as a span refuses it by name instead of taking it for none. So does
    // a text that is an ISO-8601 span already ("P1M" is a month there, not the
    // minute of the older notation) or that carries a sign ("-PT1H").
    TimeSpan iso;
    if (TimeSpan::read(old, iso) || old.find('-') != std::string::npos) return old;
    std::string result = "P", collected;
    bool anything = false, timePart = false, whole = true;
    for (char c : old) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == 'P') {
            result.resize(1);
            collected.clear();
            anything = true;
            timePart = false;
        } else if (upper == 'T' && collected.empty()) {
            // the time part's mark, which the conversion writes itself
        } else if (upper == 'D' || upper == 'H' || upper == 'M' || upper == 'S') {
            if (upper != 'D' && !timePart) {
                result += 'T';
                timePart = true;
            }
            if (collected.empty()) whole = false;
            result += collected;
            result += upper;
            collected.clear();
            anything = true;
        } else {
            collected += c;
        }
    }
    if (collected.find_first_not_of(" \t") != std::string::npos) whole = false;
    if (!whole) return old;
    return anything ? result : std::string();
}

ConfNodePtr ConfOldFile::parse(const std::string& content, const std::string& fileName) {
    ConfNodePtr raw = ConfNode::createRoot();
    DeclarationParser(content, fileName).parseAll(*raw);
    return Converter(*raw, fileName).convert(*raw);
}

void ConfOldFile::load(const std::string& path, bool clearOld) {
    loadIntoMemory(path);
    sendToBase(clearOld);
}

void ConfOldFile::loadIntoMemory(const std::string& path) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfOldFile::loadIntoMemory: Loading \"%\"", path);
    if (!FileTools::exists(path))
        NEXLOR_THROW(Load_FileNotFound, "@conf-old-file.load.file-not-found{Configuration file \"%\" was not found};", path);
    std::string content;
    if (!FileTools::readWholeFile(path, content))
        NEXLOR_THROW(Load_FileError, "@conf-old-file.load.file-error{Failed to load file \"%\"};", path);
    converted_ = parse(content, path);
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfOldFile::loadIntoMemory: Successfully loaded");
}

void ConfOldFile::sendToBase(bool clearOld) {
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfOldFile::sendToBase: Sending to local configuration base");
    if (!converted_) converted_ = ConfNode::createRoot();
    if (!sendTreeToStore(*this, *converted_, clearOld))
        NEXLOR_THROW(Load_FailedToSendToBase,
                     "@conf-old-file.load.failed-to-send-to-base{Failed to send configuration data to configuration "
                     "base};");
    NEXLOR_LOG(logger_, LogLevel::Debug, "ConfFile::send: Successfully sent");
    converted_->clearChildren();
    converted_->setName("");
    converted_->setType(TypeNone);
    converted_->setValue("");
}

} // namespace NexlorCorelib
