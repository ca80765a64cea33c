// Until the Get Data command is linked in: the run shows nothing and returns.
#include "addin/seams.h"

namespace qip {

void RunRowcaster(com::Ref<excel::Application>&, bool&) {}

}  // namespace qip
