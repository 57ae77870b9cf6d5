// Linked with every object of one library and nothing but what that library
// itself links: it builds only while the library needs no other.
int main()
{
    return 0;
}
