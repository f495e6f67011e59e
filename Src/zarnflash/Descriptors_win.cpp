#include "zarnflash/Descriptors.h"

// Windows sets no limit of open files that a run of ports could reach: a
// port is a handle, and a process may hold millions. Nothing to raise, and
// every port of a run fits.

void RaiseDescriptorLimit()
{
}

int FreeDescriptors(int wanted)
{
    return wanted;
}

long DescriptorLimit()
{
    return -1;
}
