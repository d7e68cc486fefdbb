/*
 * Expands the jack table into kJacks in row order, so a found index also fits Jack::Index.
 */
#include "Jacks.h"

namespace
{
// These let the table's bare direction words compile as isOutput values.
constexpr uint8_t Output = 1;
constexpr uint8_t Input = 0;

#define VANTOR_JACK_COUNT(id, direction, normal, x, y) +1
static_assert (0 VANTOR_JACKS (VANTOR_JACK_COUNT) == kNumJacks);
#undef VANTOR_JACK_COUNT
} // namespace

const JackSpec kJacks[kNumJacks] = {
#define VANTOR_JACK_ROW(id, direction, normal, x, y) { #id, direction, normal, x, y },
    VANTOR_JACKS (VANTOR_JACK_ROW)
#undef VANTOR_JACK_ROW
};

int findJack (std::string_view id) noexcept
{
    for (int i = 0; i < kNumJacks; ++i)
        if (id == kJacks[i].id)
            return i;

    return -1;
}
