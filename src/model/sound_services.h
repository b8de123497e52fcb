#pragma once

namespace nimbar {

class NimbarModel;

// Fills the agent services' sound and notice seams and the usage alert's
// links from the model's sounds and notifications; filled ones stay.
void connectSoundServices(NimbarModel& model);

}  // namespace nimbar
