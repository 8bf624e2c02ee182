/*
 * Builds a parameter set whose shared cells either point into the parent's cells or into a block
 * this set allocates and owns. Plain fields keep their in-class defaults either way.
 */
#include "nereon/NereonSettings.h"

namespace lumora {

TNereonSettings::TNereonSettings(TNereonSettings* parentSet) : parent(parentSet)
{
    if (parent) {
        for (int i = 0; i < autoParamCount; ++i)
            autoParams[i] = parent->autoParams[i];
        for (int i = 0; i < intParamCount; ++i)
            intParams[i] = parent->intParams[i];
        powerConnect = parent->powerConnect;
        sleepDisconnect = parent->sleepDisconnect;
        // Returning here leaves ownCells_ empty, so destroying a child never frees the parent's
        // cells.
        return;
    }
    ownCells_ = std::make_unique<Cells>();
    for (int i = 0; i < autoParamCount; ++i)
        autoParams[i] = &ownCells_->autoParams[i];
    for (int i = 0; i < intParamCount; ++i)
        intParams[i] = &ownCells_->intParams[i];
    powerConnect = &ownCells_->powerConnect;
    sleepDisconnect = &ownCells_->sleepDisconnect;
}

TNereonSettings::~TNereonSettings() = default;

} // namespace lumora
