#include "driverfixture.h"

Cells applied(Cells cells, const Cells &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        Q_ASSERT(cells.contains(it.key()));
        cells.insert(it.key(), it.value());
    }
    return cells;
}
