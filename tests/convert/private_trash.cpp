// Every test of this program trashes into a private Trash.
#include "private_trash.h"
