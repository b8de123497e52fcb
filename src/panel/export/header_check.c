/* The public header must stay plain C. */
#include "zarn_nimbar.h"

zarn_nimbar_callback zarn_nimbar_header_check_callback = 0;
