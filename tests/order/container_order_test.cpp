// The paper-handling device and the composites its modes are, driven
// through seeded random sequences of what a caller may do with them: modes
// added, replaced and removed in any order, the object a mode holds added
// again (under its own id or another), trays put into a mode, the same
// tray into another, trays removed and replaced by themselves, a mode
// selected, the device copied. A model says what each container holds;
// the invariant:
//
//   held   every object the model says a container holds is alive and is
//          what the container answers (its ids, its objects, their
//          trays in order), and the current mode is one the device has.
//
// The objects are probes that note their own end, so that an object let go
// while a container still keeps it shows in the normal build as well as
// under AddressSanitizer. CI runs a seeded slice (QV_ORDER_SEED repeats
// it); tools/order-check runs it long. What it leaves out: the stored
// forms (the carriers' own tests and fuzz targets hold them), bins and
// output devices (the same table), and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/attribute_composite.h"
#include "framework/paper_handling_device.h"
#include "framework/tray.h"
#include "order_harness.h"

namespace qvt_container_order_test {

namespace {

using ordertest::Op;
using ordertest::Sequence;
using ordertest::Verdict;

// Whether each probe made so far is still alive, by its token.
std::vector<bool>& lives() {
    static std::vector<bool> all;
    return all;
}
int newToken() {
    lives().push_back(true);
    return static_cast<int>(lives().size() - 1);
}
bool alive(int token) { return token < 0 || lives()[static_cast<std::size_t>(token)]; }

// A container's object that notes its end.
template <class T>
class Probe : public T {
public:
    using T::T;
    ~Probe() override { lives()[static_cast<std::size_t>(token)] = false; }
    const int token = newToken();
};
using ModeProbe = Probe<GAttributeComposite>;
using TrayProbe = Probe<GTray>;

// Mode ids: 1, 17 and 33 share a bucket of the device's table.
constexpr uint16_t kModeIds[] = {1, 17, 2, 33};
uint16_t modeId(int v) { return kModeIds[static_cast<unsigned>(v) % 4]; }

// What the model says an object is: its token (-1 for a copy the harness
// did not make) and, for a mode object, its trays in order.
struct Held {
    GObject* object = nullptr;
    int token = -1;
};
struct ModeModel {
    int token = -1;
    std::vector<Held> trays;
};

std::vector<GObject*> traysOf(GObject* mode) {
    std::vector<GObject*> out;
    static_cast<GAttributeComposite*>(mode)->forEachChild(
        [](GCountedPtr& child, void* data) { static_cast<std::vector<GObject*>*>(data)->push_back(child.get()); },
        &out);
    return out;
}

class Runner {
public:
    ordertest::Tally tally;

    Sequence generate(uint32_t seed, int length) const {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Sequence s;
        for (int i = 0; i < length; ++i) {
            const int r = pick(100);
            if (r < 20)
                s.push_back({"mode", {pick(4)}});
            else if (r < 34)
                s.push_back({"again", {pick(4), pick(4)}});
            else if (r < 44)
                s.push_back({"drop", {pick(4)}});
            else if (r < 50)
                s.push_back({"select", {pick(4)}});
            else if (r < 66)
                s.push_back({"tray", {pick(4)}});
            else if (r < 76)
                s.push_back({"trayagain", {pick(4), pick(4), pick(4)}});
            else if (r < 84)
                s.push_back({"untray", {pick(4), pick(4)}});
            else if (r < 92)
                s.push_back({"retray", {pick(4), pick(4)}});
            else
                s.push_back({"copy", {}});
        }
        return s;
    }

    Verdict run(const Sequence& sequence) {
        ++tally.sequences;
        auto device = std::make_unique<GPaperHandlingDevice>("Input", framework::kInputDevice, 0, 0, 0, 0, 90);
        std::map<uint16_t, GObject*> ids;
        std::map<GObject*, ModeModel> modes;
        auto forget = [&](GObject* mode) {
            for (const auto& [id, object] : ids)
                if (object == mode) return;
            modes.erase(mode);
        };
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const Op& op = sequence[i];
            auto v = [&](std::size_t k) { return k < op.values.size() ? op.values[k] : 0; };
            auto modeAt = [&](int value) -> GObject* {
                const auto found = ids.find(modeId(value));
                return found == ids.end() ? nullptr : found->second;
            };
            if (op.name == "mode") {
                auto* mode = new ModeProbe(0u);
                const uint16_t id = modeId(v(0));
                const GObject* old = modeAt(v(0));
                if (!device->addMode(id, mode)) return broken("held", i, op, "the device refused a mode");
                ids[id] = mode;
                modes[mode] = ModeModel{mode->token, {}};
                if (old) forget(const_cast<GObject*>(old));
            } else if (op.name == "again") {
                // The object a mode holds, added again under its id or another.
                GObject* mode = modeAt(v(0));
                if (!mode) continue;
                const uint16_t id = modeId(v(1));
                GObject* old = modeAt(v(1));
                if (!device->addMode(id, mode)) return broken("held", i, op, "the device refused a mode it held");
                ids[id] = mode;
                if (old && old != mode) forget(old);
            } else if (op.name == "drop") {
                GObject* mode = modeAt(v(0));
                if (!mode) continue;
                ids.erase(modeId(v(0)));
                forget(mode);
                framework::releaseObject(device->removeMode(modeId(v(0))));
            } else if (op.name == "select") {
                const int selected = device->selectMode(modeId(v(0)));
                if (selected != (modeAt(v(0)) ? 1 : 0))
                    return broken("held", i, op, "a mode the device holds could not be selected, or one it lacks was");
            } else if (op.name == "tray") {
                GObject* mode = modeAt(v(0));
                if (!mode) continue;
                auto* tray = new TrayProbe("T", static_cast<int16_t>(i + 1), 0u);
                modes[mode].trays.push_back({tray, tray->token});
                mode->insert(tray);
            } else if (op.name == "trayagain") {
                // The same tray in another mode (or again in its own).
                GObject* from = modeAt(v(0));
                GObject* to = modeAt(v(2));
                if (!from || !to || modes[from].trays.empty()) continue;
                const Held tray = modes[from].trays[static_cast<std::size_t>(v(1)) % modes[from].trays.size()];
                modes[to].trays.push_back(tray);
                to->insert(tray.object);
            } else if (op.name == "untray" || op.name == "retray") {
                GObject* mode = modeAt(v(0));
                if (!mode || modes[mode].trays.empty()) continue;
                std::vector<Held>& trays = modes[mode].trays;
                const std::size_t at = static_cast<std::size_t>(v(1)) % trays.size();
                // The first child that is this object is the one taken.
                const std::size_t first = static_cast<std::size_t>(
                    std::find_if(trays.begin(), trays.end(), [&](const Held& h) { return h.object == trays[at].object; }) -
                    trays.begin());
                GObject* tray = trays[first].object;
                if (op.name == "untray") {
                    trays.erase(trays.begin() + static_cast<std::ptrdiff_t>(first));
                    framework::releaseObject(mode->remove(tray));
                } else {
                    // Replaced by itself: a copy of it takes its place.
                    if (mode->replace(tray, tray) != 1) return broken("held", i, op, "a tray was not replaced by itself");
                    const std::vector<GObject*> now = traysOf(mode);
                    if (first >= now.size()) return broken("held", i, op, "the replaced tray is gone");
                    trays[first] = Held{now[first], -1};
                }
            } else if (op.name == "copy") {
                auto copy = std::make_unique<GPaperHandlingDevice>(*device);
                device = std::move(copy);
            } else {
                continue;
            }
            ++tally.operations;
            ++tally.checks;
            if (Verdict v = holds(*device, ids, modes, i, op); v.broken()) {
                // What the device still points at may be gone: it is not
                // let go again.
                device.release();
                return v;
            }
        }
        return Verdict{};
    }

private:
    static Verdict broken(const char* invariant, std::size_t at, const Op& op, const std::string& what) {
        return Verdict{invariant, "operation " + std::to_string(at + 1) + " (" + op.text() + "): " + what};
    }

    static Verdict holds(const GPaperHandlingDevice& device, const std::map<uint16_t, GObject*>& ids,
                         const std::map<GObject*, ModeModel>& modes, std::size_t at, const Op& op) {
        std::vector<uint16_t> got;
        device.modeIds(got);
        std::sort(got.begin(), got.end());
        std::vector<uint16_t> want;
        for (const auto& [id, object] : ids) want.push_back(id);
        if (got != want) return broken("held", at, op, std::to_string(got.size()) + " modes for " + std::to_string(want.size()));
        for (const auto& [id, object] : ids) {
            const ModeModel& model = modes.at(object);
            if (!alive(model.token))
                return broken("held", at, op, "the object of mode " + std::to_string(id) + " was let go while held");
            if (device.modeObject(id) != object)
                return broken("held", at, op, "mode " + std::to_string(id) + " holds another object");
        }
        for (const auto& [object, model] : modes) {
            const std::vector<GObject*> trays = traysOf(object);
            if (trays.size() != model.trays.size())
                return broken("held", at, op, std::to_string(trays.size()) + " trays in a mode for " +
                                                  std::to_string(model.trays.size()));
            for (std::size_t t = 0; t < trays.size(); ++t) {
                if (!alive(model.trays[t].token)) return broken("held", at, op, "a tray was let go while held");
                if (trays[t] != model.trays[t].object) return broken("held", at, op, "a mode's trays changed");
            }
        }
        const uint16_t current = device.currentMode();
        if (ids.empty() ? current != framework::kNoMode : ids.count(current) == 0)
            return broken("held", at, op, "the current mode " + std::to_string(current) + " is not held");
        return Verdict{};
    }
};

// CI's slice: 64 sequences of some 40 operations (milliseconds).
constexpr int kCiSequences = 64;
constexpr int kCiOperations = 40;

}  // namespace

TEST(ContainerOrder, SeededSequencesHoldTheInvariants) {
    Runner runner;
    const std::string failure = ordertest::runHarness(
        "containers", ordertest::seed() ^ 0x5A5A0000u, kCiSequences, kCiOperations,
        [&](uint32_t seed, int length) { return runner.generate(seed, length); },
        [&](const Sequence& sequence) { return runner.run(sequence); }, runner.tally);
    EXPECT_EQ(failure, "");
}

}  // namespace qvt_container_order_test
