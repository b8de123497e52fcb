/* Prints what the permission functions answer, one "name value" a line. */
#include "zarn_nimbar.h"

#include <stdio.h>

/* Its address doubles as the context, so reply() counts only calls that hand the same pointer
   back. */
static int replies = 0;
static int lastStatus = -1;

static void reply(void* context, int status) {
  if (context == &replies) {
    ++replies;
    lastStatus = status;
  }
}

int main(void) {
  /* The last name differs only in its capital, to show whether case matters. */
  const char* kinds[] = {"accessibility", "screen-recording", "system-audio", "microphone",
                         "location",      "reminders",        "Accessibility"};
  for (unsigned i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
    printf("%s %d\n", kinds[i], zarn_permission_status(kinds[i]));
  /* The counters are printed right after this call, so a later reply would show as 0. */
  zarn_permission_prompt("accessibility", &replies, reply);
  printf("prompt-replies %d\n", replies);
  printf("prompt-status %d\n", lastStatus);
  printf("guide %d\n", zarn_permission_guide("accessibility", "{}"));
  return 0;
}
