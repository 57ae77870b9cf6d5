#include "game/DeviceOwner.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace
{
// Like the device layer's notice interface: a base whose destructor is not
// virtual, so only the type an object was made as may destroy it.
class Base
{
protected:
    ~Base() = default;
};

class Made final : public Base
{
public:
    explicit Made(int& destroyed) : destroyed(destroyed) {}
    ~Made() { ++destroyed; }

private:
    int& destroyed;
};
} // namespace

TEST(DeviceOwner, DestroysItsObjectOnceAsTheTypeItWasMadeAs)
{
    int destroyed = 0;
    {
        DeviceOwner<Base> owner = std::make_unique<Made>(destroyed);
        DeviceOwner<Base> moved = std::move(owner);
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);

    DeviceOwner<Base> replaced = std::make_unique<Made>(destroyed);
    replaced = std::make_unique<Made>(destroyed); // the first one goes now
    EXPECT_EQ(destroyed, 2);
    replaced.reset();
    EXPECT_EQ(destroyed, 3);
}
