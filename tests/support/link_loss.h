// Pulling the cable in the middle of a flash download: a simulator hook that watches the
// requests a module receives and cuts the private network at the chosen one, before the module
// acts on it or answers. Every send after that fails with "network
// unreachable", as when the link to a module goes away.
//
//   testsupport::PrivateNetwork net;            // first: the simulator must start inside it
//   testsupport::CableCutter cutter(net, testsupport::FlashStep::Erase, false);
//   nlisim::Options options;
//   options.beforeRequest = cutter.hook();
//   ... start the simulator with options, run the download, stop the simulator ...
//   EXPECT_TRUE(cutter.cut());
#pragma once

#include "private_network.h"

#include "nlisim/sim.h"

#include <atomic>
#include <functional>

namespace testsupport {

// Where in a download the link goes away, named by the boot loader's requests.
enum class FlashStep {
    Erase,   // the first erase of a sector or range
    Write,   // the third write of image data (to flash or to the RAM buffer)
    Confirm, // after the restart: the read of the new image's record, or the boot loader's copy
};

inline const char* FlashStepName(FlashStep step) {
    switch (step) {
    case FlashStep::Erase:
        return "erase";
    case FlashStep::Write:
        return "write";
    case FlashStep::Confirm:
        return "confirm";
    }
    return "?";
}

// Lives until the simulator that calls its hook has stopped.
class CableCutter {
  public:
    // booter: the download writes a boot loader, whose copy to flash is its confirmation.
    CableCutter(PrivateNetwork& net, FlashStep step, bool booter)
        : net_(net), step_(step), booter_(booter) {}
    CableCutter(const CableCutter&) = delete;
    CableCutter& operator=(const CableCutter&) = delete;

    std::function<void(const nlisim::Module&, const nlisim::Request&)> hook() {
        return [this](const nlisim::Module&, const nlisim::Request& request) {
            see(request.functionCode());
        };
    }
    bool cut() const { return cut_; }

  private:
    // The boot loader's function codes (segment-addressed, then linear forms).
    static bool erase(uint8_t f) { return f == 0xA7 || f == 0xF7; }
    static bool write(uint8_t f) { return f == 0xA6 || f == 0xF6 || f == 0xA2 || f == 0xF2; }
    static bool copyToFlash(uint8_t f) { return f == 0xA8 || f == 0xF8; } // restarts too
    static bool readMemory(uint8_t f) { return f == 0xA0 || f == 0xF0; }
    static constexpr uint8_t kReboot = 0xFA;

    // Runs on the simulator's thread.
    void see(uint8_t f) {
        if (cut_) return;
        bool now = false;
        switch (step_) {
        case FlashStep::Erase:
            now = erase(f);
            break;
        case FlashStep::Write:
            now = write(f) && ++writes_ == 3;
            break;
        case FlashStep::Confirm:
            // The restart that counts is the one after the image was written, not the one that
            // caught the boot loader.
            now = booter_ ? copyToFlash(f) && writes_ > 0 : restarted_ && readMemory(f);
            if (write(f)) ++writes_;
            if ((copyToFlash(f) || f == kReboot) && writes_ > 0) restarted_ = true;
            break;
        }
        if (now) cut_ = net_.cut();
    }

    PrivateNetwork& net_;
    const FlashStep step_;
    const bool booter_;
    int writes_ = 0;
    bool restarted_ = false;
    std::atomic<bool> cut_{false};
};

} // namespace testsupport
