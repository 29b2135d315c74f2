#pragma once

#include <vector>

// The highest level each analyzer column reached, held for a while and then
// let fall slowly: a drum hit is gone from the moving curve before the eye
// has read it. Levels are the display curves' own (dB on the analyzer's scale).
class PeakHold
{
  public:
    // How long a peak stays before it falls; `forever` keeps it until reset.
    enum Hold
    {
        off = 0,
        oneSecond,
        threeSeconds,
        forever,
        numHolds
    };
    static constexpr float fallDbPerSecond = 12.0f;
    static constexpr float floorDb = -200.0f;

    // A number out of range (a damaged session) counts as off.
    void setHold(int hold);
    int hold() const { return holdChoice; }
    static double holdSeconds(int hold);

    // Follows the curves by dt seconds: a peak jumps to a curve above it and
    // waits its hold time there, then falls, never below the curve. Returns
    // whether a peak moved. Off, the peaks stay empty.
    bool update(const std::vector<float>& curveBefore, const std::vector<float>& curveAfter, double dt);
    // The next update starts the peaks from the curves as they are then.
    void reset();

    std::vector<float> before, after; // one per column, empty while off or after a reset

  private:
    static bool follow(std::vector<float>& peak, std::vector<double>& age, const std::vector<float>& curve,
                       double dt, double holdFor);
    int holdChoice = off;
    std::vector<double> ageBefore, ageAfter;
};
