// The vector fold under a name of its own, so that one test sees both folds.
#include "bulletin/fold_vector/name_fold.h"

bool fold_name_by_vector(unsigned char* to, const unsigned char* name, bool current)
{
    return fold_name(to, name, current);
}
