// One XLabel command: a fixed header and the parameters appended after it.
// A command with an empty header is inert and never writes anything.
#ifndef LABELDRV_COMMAND_CCMD_H_
#define LABELDRV_COMMAND_CCMD_H_

#include <string_view>

#include "labeldrv/byte_chain.h"

namespace labeldrv {

class CCmd {
 public:
  CCmd() = default;
  explicit CCmd(const char* header) { Install(header); }
  CCmd(const CCmd&) = delete;
  CCmd& operator=(const CCmd&) = delete;
  virtual ~CCmd() = default;

  void Install(const char* header) { header_ = header ? header : ""; }
  bool inert() const { return header_.empty(); }
  std::string_view header() const { return header_; }

  // Parameters follow one another with nothing in between.
  CCmd& AddChar(char value);
  CCmd& AddInt(int value);
  CCmd& AddUnsigned(unsigned value);
  CCmd& AddFloat(float value);
  CCmd& AddText(std::string_view text);
  // At most the first four characters of `text`.
  CCmd& AddChar4(std::string_view text);
  // "first,second".
  CCmd& AddPair(int first, int second);

  // Appends header and parameters to `buffer` and forgets the parameters,
  // so the command can be reused.
  void Output(ByteChain* buffer);

 private:
  std::string_view header_;
  ByteChain parameters_{64};
};

}  // namespace labeldrv

#endif  // LABELDRV_COMMAND_CCMD_H_
