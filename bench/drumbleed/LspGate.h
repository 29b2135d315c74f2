#pragma once

// Debian's LSP stereo gate (lsp-plugins-lv2, gate_stereo) hosted on liblilv,
// the peer the anti-bleed is measured against.

#include <memory>
#include <string>
#include <vector>

namespace drumbleed
{
class LspGate
{
  public:
    ~LspGate();

    // Null with the reason when the plug-in is not installed or will not start.
    static std::unique_ptr<LspGate> load(double rate, std::string& error);

    // A control port by its symbol ("gt", "at", ...); false when there is none.
    bool set(const std::string& symbol, float value);
    // In blocks of at most 1024 samples.
    void run(const float* inL, const float* inR, float* outL, float* outR, int n);
    // The latency the plug-in reports (its lookahead), after a run.
    int latency() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl;
};
} // namespace drumbleed
