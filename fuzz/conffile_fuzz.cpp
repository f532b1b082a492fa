// Any bytes as a brace-format configuration file: a tree or an Exception,
// never a crash. The tree then goes to a configuration store, and its first
// values are asked for, so "${path}" references are expanded, however they nest.
#include "ConfAgent.h"
#include "ConfBase.h"
#include "ConfFile.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace NexlorCorelib;

// Asks the store for up to `budget` values below the node (path without the root's name).
void ask(ConfAgent& agent, const ConfNode& node, const std::string& path, int& budget) {
    for (const auto& name : node.childOrder()) {
        if (budget <= 0) return;
        const ConfNode& child = *node.children().at(name);
        std::string childPath = path.empty() ? name : path + "." + name;
        int type = child.getType();
        if (type == TypeString || type == TypeDir || type == TypeFile || type == TypeInt) {
            --budget;
            try {
                if (type == TypeString) (void)agent.getString(childPath);
                else if (type == TypeDir) (void)agent.getDir(childPath);
                else if (type == TypeFile) (void)agent.getFile(childPath);
                else (void)agent.getInt64(childPath);
            } catch (const Exception&) {
            }
        }
        ask(agent, child, childPath, budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ConfBase base;
    static ConfAgent agent;
    std::string content(reinterpret_cast<const char*>(data), size);
    try {
        ConfNodePtr root = ConfFile::parse(content, "fuzz.conf");
        StringStream stream;
        root->write(stream);
        ConfNodePtr back = ConfNode::createRoot();
        StringStream reader(stream.data());
        back->read(reader);
        for (const auto& [name, child] : root->children()) {
            try {
                (void)child->toString();
            } catch (const Exception&) {
            }
        }
        if (!sendTreeToStore(agent, *root, true)) return 0;
        int budget = 16;
        ask(agent, *root, "", budget);
    } catch (const Exception&) {
    }
    return 0;
}
