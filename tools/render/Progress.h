#pragma once

#include <chrono>
#include <cstdint>

namespace render
{
// A one-line progress bar on stderr, drawn only when stderr is a terminal and
// the job is long enough for it to matter.
class Progress
{
  public:
    Progress(std::int64_t total, bool show);
    ~Progress();

    void update(std::int64_t done);
    void finish();

  private:
    void draw(std::int64_t done);

    std::int64_t total;
    bool enabled;
    bool drawn = false;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point lastDraw;
};

bool stderrIsTerminal();
} // namespace render
