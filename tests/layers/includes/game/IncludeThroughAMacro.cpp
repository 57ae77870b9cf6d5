#define SPRITES "platform/SpriteBatch.h"
#include SPRITES
