/*
 * Keeps a peak and an age for every column of two curves. update() turns the elapsed time into a
 * bounded step and runs follow() once per curve; reset() empties the arrays, and that size
 * mismatch is what makes the next follow() start over from the curve.
 */
#include "editor/PeakHold.h"

#include <algorithm>
#include <cmath>
#include <limits>

void PeakHold::setHold(int hold)
{
    const int h = hold > off && hold < numHolds ? hold : off;
    if (h == holdChoice)
        return;
    holdChoice = h;
    // A shorter hold applies to the peaks already held; off lets them go.
    if (h == off)
        reset();
}

double PeakHold::holdSeconds(int hold)
{
    switch (hold)
    {
        case oneSecond:
            return 1.0;
        case threeSeconds:
            return 3.0;
        case forever:
            return std::numeric_limits<double>::infinity();
        default:
            return 0.0;
    }
}

void PeakHold::reset()
{
    before.clear();
    after.clear();
    ageBefore.clear();
    ageAfter.clear();
}

bool PeakHold::update(const std::vector<float>& curveBefore, const std::vector<float>& curveAfter, double dt)
{
    if (holdChoice == off)
        return false;
    // A stalled window (a dragged title bar) must not drop every peak at once.
    const double step = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.25) : 0.0;
    const double holdFor = holdSeconds(holdChoice);
    // Both results are stored before they are combined; writing the calls inside the || would skip
    // the second curve whenever the first one moved.
    const bool a = follow(before, ageBefore, curveBefore, step, holdFor);
    const bool b = follow(after, ageAfter, curveAfter, step, holdFor);
    return a || b;
}

bool PeakHold::follow(std::vector<float>& peak, std::vector<double>& age, const std::vector<float>& curve,
                      double dt, double holdFor)
{
    if (peak.size() != curve.size())
    {
        // A new width or a reset: the peaks start where the curves are.
        peak.resize(curve.size());
        for (size_t i = 0; i < curve.size(); ++i)
            peak[i] = std::isfinite(curve[i]) ? curve[i] : floorDb;
        age.assign(curve.size(), 0.0);
        return true;
    }
    bool moved = false;
    const float fall = (float) (fallDbPerSecond * dt);
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const float v = std::isfinite(curve[i]) ? curve[i] : floorDb;
        float& p = peak[i];
        // An equal level also restarts the hold, but does not count as a move.
        if (v >= p)
        {
            moved = moved || v != p;
            p = v;
            age[i] = 0.0;
            continue;
        }
        age[i] += dt;
        // With `forever` holdFor is infinite, so this test holds at every age and the peak stays
        // put.
        if (age[i] <= holdFor || p <= floorDb)
            continue;
        // The highest of the three wins: a peak at -20 dB over a curve at -30 dB, with a 0.05 s
        // step, falls 0.6 dB to -20.6 dB.
        const float fallen = std::max({p - fall, v, floorDb});
        moved = moved || fallen != p;
        p = fallen;
    }
    return moved;
}
