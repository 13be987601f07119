import Kelvane

// The design system's filled button; see AppButton.
AppButton {
    variant: "filled"
}
