#include "ui/run_keeper.h"

#include "engine/conversion_view_model.h"

namespace ketro {

RunKeeper::RunKeeper(QObject* parent) : QObject(parent) {}

void RunKeeper::adopt(ConversionViewModel* vm) {
    if (vm == nullptr) {
        return;
    }
    vm->setParent(this);
    if (!vm->isConverting() && !vm->hasWorkersInFlight()) {
        vm->deleteLater();
        return;
    }
    ++active_;
    // A kept model starts no run, so once its workers are done it is converting no more.
    connect(vm, &ConversionViewModel::workersFinished, this, [this, vm] {
        vm->disconnect(this);
        vm->deleteLater();
        if (--active_ == 0) {
            emit allRunsEnded();
        }
    });
}

void RunKeeper::stopAll() {
    for (ConversionViewModel* vm : findChildren<ConversionViewModel*>(Qt::FindDirectChildrenOnly)) {
        if (vm->isConverting()) {
            vm->cancelConversion();
        }
    }
}

}  // namespace ketro
