// How a Nereon is woken (Ctrl-C up to three times) and identified ("ID": its
// model and serial lines), and the baud rates it supports.
#pragma once

#include "devices/IDInfo.h"

namespace lumora {

// Reply ids of the identification lines (handled by the Nereon reply parser).
inline constexpr int nxReplyModel = 11001;
inline constexpr int nxReplyModelE = 11002;
inline constexpr int nxReplySerial = 11003;
inline constexpr int nxWakeUpReply = 100001;
inline constexpr int nxIdentifyCommandId = 100004;

class TNereonIDInfo : public TIDInfo {
public:
    explicit TNereonIDInfo(TDevice* owner);

    void setModel(const QString& text) { model = text; }
    void setSerial(const QString& text) { serial = text; }

    QString model; // set from the "Model:" reply
};

} // namespace lumora
