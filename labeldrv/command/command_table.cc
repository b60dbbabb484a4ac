/*
 * Lists the header text of every XLabel command at the position its CmdIndex value names, and
 * gives a CommandTable one reusable CCmd per header.
 */
#include "labeldrv/command/command_table.h"

namespace labeldrv {

// Position is the index: entry 30 must stay "^PQ" for kCmdPrintQuantity, so inserting an entry
// shifts every later command. Empty strings make inert commands.
const char* const kCmdHeaders[kCommandCount] = {
    "^B(Q",      "^B(R",      "^B(V",      "^B0",       "^B2",
    "^B3",       "^B7",       "^B8",       "^B9",       "^BA",
    "^BC",       "^BD",       "^BE",       "^BF",       "^BK",
    "^BQ",       "^BU",       "^BX",       "^BY",       "^CI",
    "^F(C",      "^FD",       "^FH",       "^FO",       "^FS",
    "^FT",       "^ID",       "^IL",       "^IM",       "^PM",
    "^PQ",       "^S(CBW,C,", "^S(CLM,D,", "^S(CLM,F,", "^S(CLM,T,",
    "",          "^S(CLR,M,", "^S(CLR,P,", "^S(CLR,R,", "",
    "^S(CLS,G,", "^S(CLS,L,", "^S(CLS,P,", "",          "",
    "",          "",          "",          "",          "^S(CMF,M,",
    "^S(CMP,D,", "",          "^S(CMP,M,", "",          "^S(CMP,U,",
    "^S(CMS,H,", "^S(CPC,A,", "",          "^S(CPC,C,", "^S(CPC,D,",
    "",          "",          "^S(CPC,L,", "^S(CPC,M,", "^S(CPC,N,",
    "^S(CPC,O,", "^S(CPC,P,", "^S(CPC,Q,", "^S(CPC,R,", "^S(CUB,S,",
    "^XA",       "^XZ",       "~DY",       "",          "",
    "^PP",       "^S(CLR,Z,", "^P(MBZ",    "^P(MCT",
};

// Install keeps a view of these static literals, which outlive every table.
CommandTable::CommandTable() {
  for (size_t i = 0; i < kCommandCount; ++i)
    commands_[i].Install(kCmdHeaders[i]);
}

}  // namespace labeldrv
