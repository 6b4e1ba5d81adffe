#include "ui/run_keeper.h"

#include "engine/conversion_view_model.h"

namespace ketro {

RunKeeper::RunKeeper(QObject* parent) : QObject(parent) {}

void RunKeeper::adopt(ConversionViewModel* vm) {
    if (vm == nullptr) {
        return;
    }
    vm->setParent(this);
    if (!vm->isConverting()) {
        vm->deleteLater();
        return;
    }
    ++active_;
    connect(vm, &ConversionViewModel::isConvertingChanged, this, [this, vm](bool converting) {
        if (converting) {
            return;
        }
        vm->disconnect(this);
        vm->deleteLater();
        if (--active_ == 0) {
            emit allRunsEnded();
        }
    });
}

}  // namespace ketro
