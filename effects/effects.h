// The five effects, each drawn in mode 13h on a cleared screen; each returns
// when its own end condition holds, leaving its picture on the screen.
#pragma once

namespace nimbrel {

void GreyFadeIn();
void CircleFill();
void BouncingLine();
void CirclesOfPhear();
void PillarGenerator();

}  // namespace nimbrel
