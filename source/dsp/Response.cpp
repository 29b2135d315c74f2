#include "Response.h"

namespace keq
{
std::complex<double> response(const Band&, double, double, double)
{
    return {1.0, 0.0};
}
} // namespace keq
