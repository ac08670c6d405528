#include "editor/TunerComponent.h"

#include "controller/MessageThreadRelay.h"
#include "controller/Sonx.h"

TunerComponent::TunerComponent (Sonx& controller) : sonx (controller)
{
    relay = std::make_unique<MessageThreadRelay> (sonx, *this);
}

TunerComponent::TunerComponent() : TunerComponent (Sonx::getInstance()) {}

TunerComponent::~TunerComponent()
{
    relay.reset(); // no notice reaches the view after this
}

void TunerComponent::deviceModeChanged (int mode)
{
    if (mode != 0)
        return; // entry and exit are the page's

    ++readingRepaints;
    repaint();
}
