#include "../platform/SpriteBatch.h"
