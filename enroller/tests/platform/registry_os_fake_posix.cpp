// The registry calls over a registry in memory, for the native registry suites.
#include "platform/registry_os_fake.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "platform/registry_os.h"
#include "platform/registry_test_support.h"

namespace {

// Keeps a registry in memory as a tree of shared nodes and answers the registry calls from it. One
// static state holds the five roots, the access masks, the planned faults and the count of open
// keys. Opening, creating and setting look for a planned fault before they touch the tree. A
// handle shares ownership of its node, so it stays usable after the key has left the tree.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// DeleteKey sets `deleted` while open handles may still share the node; SetValue tests it to
// refuse writes through them.
struct Node {
    std::map<std::string, std::shared_ptr<Node>, NoCase> keys;
    std::map<std::string, std::pair<uint32_t, std::vector<unsigned char>>, NoCase> values;
    bool deleted = false;
};

struct Fault {
    registry_fake::Call call;
    long error;
    bool always;
};

// `roots` is indexed by the numeric value of Root and stays null until the first Reset.
struct Registry {
    std::shared_ptr<Node> roots[5];
    std::vector<uint32_t> masks;
    std::vector<Fault> faults;
    int open = 0;
};

Registry& State() {
    static Registry registry;
    return registry;
}

// Returns the error of the earliest fault planned for `call`, or nothing. With a single 112 and
// then a lasting 5 planned for Set, the first SetValue gives 112 and later ones 5. The error is
// copied first because erasing invalidates the iterator.
std::optional<long> Fault(registry_fake::Call call) {
    auto& faults = State().faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->call != call) continue;
        const long error = it->error;
        if (!it->always) faults.erase(it);
        return error;
    }
    return std::nullopt;
}

// Empty parts are dropped, so "\\A\\\\B" gives A and B. A null or empty path gives no parts, and
// OpenKey then opens the parent itself.
std::vector<std::string> Split(const char* subKey) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = subKey ? subKey : ""; *p; ++p) {
        if (*p != '\\') {
            part += *p;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

// An open key: the node it names, shared with the tree (a deleted key stays readable as deleted).
struct registry_os::KeyObject {
    std::shared_ptr<Node> node;
    bool predefined = false;
};

namespace registry_fake {

// Handles opened earlier keep their old nodes but are no longer counted, so close them before the
// reset; closing one later would take the count below zero.
void Reset() {
    Registry& r = State();
    for (auto& root : r.roots) root = std::make_shared<Node>();
    const auto machine = r.roots[static_cast<int>(registry_os::Root::LocalMachine)];
    machine->keys["SOFTWARE"] = std::make_shared<Node>();
    machine->keys["SYSTEM"] = std::make_shared<Node>();
    r.roots[static_cast<int>(registry_os::Root::CurrentUser)]->keys["Software"] =
        std::make_shared<Node>();
    r.masks.clear();
    r.faults.clear();
    r.open = 0;
}

void Fail(Call call, long error, bool always) {
    State().faults.push_back({call, error, always});
}

std::vector<uint32_t> AccessMasks() {
    return State().masks;
}

int OpenHandles() {
    return State().open;
}

}  // namespace registry_fake

namespace registry_os {

// The five key objects are static, and each call points the requested one at the current root.
// After a Reset, ask again: an older pointer still shows the old tree until then.
Key PredefinedKey(Root root) {
    static KeyObject keys[5];
    Registry& r = State();
    if (!r.roots[0]) registry_fake::Reset();
    KeyObject& key = keys[static_cast<int>(root)];
    key.node = r.roots[static_cast<int>(root)];
    key.predefined = true;
    return &key;
}

long OpenKey(Key parent, const char* subKey, uint32_t access, Key* result) {
    // Recorded before the fault and the lookup, so refused opens show up in AccessMasks too.
    State().masks.push_back(access);
    if (const auto error = Fault(registry_fake::Call::Open)) return *error;
    if (!parent || !parent->node) return kInvalidHandle;
    std::shared_ptr<Node> node = parent->node;
    for (const std::string& part : Split(subKey)) {
        const auto it = node->keys.find(part);
        if (it == node->keys.end()) return kFileNotFound;
        node = it->second;
    }
    *result = new KeyObject{node, false};
    ++State().open;
    return kSuccess;
}

long CreateKey(Key parent, const char* subKey, uint32_t access, Key* result) {
    State().masks.push_back(access);
    if (const auto error = Fault(registry_fake::Call::Create)) return *error;
    if (!parent || !parent->node) return kInvalidHandle;
    const std::vector<std::string> parts = Split(subKey);
    // All lengths are checked before the first node is made, so a path with one 256-character part
    // leaves nothing half created.
    for (const std::string& part : parts)
        if (part.size() > 255) return kInvalidParameter;
    std::shared_ptr<Node> node = parent->node;
    for (const std::string& part : parts) {
        // The reference points into the map, so filling it links the new node into the tree. An
        // existing key keeps its node, values and first spelling.
        std::shared_ptr<Node>& child = node->keys[part];
        if (!child) child = std::make_shared<Node>();
        node = child;
    }
    *result = new KeyObject{node, false};
    ++State().open;
    return kSuccess;
}

long SetValue(Key key, const char* name, uint32_t type, const unsigned char* data, uint32_t size) {
    if (const auto error = Fault(registry_fake::Call::Set)) return *error;
    if (!key || !key->node) return kInvalidHandle;
    if (key->node->deleted) return kKeyDeleted;
    key->node->values[name ? name : ""] = {type, std::vector<unsigned char>(data, data + size)};
    return kSuccess;
}

long QueryValue(Key key, const char* name, uint32_t* type, unsigned char* data, uint32_t* size) {
    if (!key || !key->node) return kInvalidHandle;
    const auto it = key->node->values.find(name ? name : "");
    if (it == key->node->values.end()) return kFileNotFound;
    const std::vector<unsigned char>& bytes = it->second.second;
    if (type) *type = it->second.first;
    // Without a size the call can only report the type; asking for data as well is refused.
    if (!size) return data ? kInvalidParameter : kSuccess;
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    // A 3-byte value and a 2-byte buffer give kMoreData with the size set to 3 and nothing copied.
    // A null `data` skips this and reports the size with success.
    if (data && *size < length) {
        *size = length;
        return kMoreData;
    }
    if (data && length) std::memcpy(data, bytes.data(), length);
    *size = length;
    return kSuccess;
}

long DeleteValue(Key key, const char* name) {
    if (!key || !key->node) return kInvalidHandle;
    return key->node->values.erase(name ? name : "") ? kSuccess : kFileNotFound;
}

long DeleteKey(Key parent, const char* subKey) {
    if (!parent || !parent->node) return kInvalidHandle;
    const std::vector<std::string> parts = Split(subKey);
    // No parts would mean deleting the parent handle's own key.
    if (parts.empty()) return kAccessDenied;
    std::shared_ptr<Node> node = parent->node;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto it = node->keys.find(parts[i]);
        if (it == node->keys.end()) return kFileNotFound;
        node = it->second;
    }
    const auto it = node->keys.find(parts.back());
    if (it == node->keys.end()) return kFileNotFound;
    // Only subkeys block the deletion; values go with the key.
    if (!it->second->keys.empty()) return kAccessDenied;
    // Marked before the erase, which drops the tree's share and invalidates `it`.
    it->second->deleted = true;
    node->keys.erase(it);
    return kSuccess;
}

long CloseKey(Key key) {
    if (!key) return kInvalidHandle;
    // Predefined keys are static and never counted, so they must be neither deleted nor
    // subtracted.
    if (key->predefined) return kSuccess;
    delete key;
    --State().open;
    return kSuccess;
}

}  // namespace registry_os

// Natively the scratch registry is this fake, emptied.
ScratchRegistry::ScratchRegistry() {
    registry_fake::Reset();
}
