#include "../../outside.h"
