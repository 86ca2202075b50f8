package com.company.product;

/** A host activity that forgot its static `instance` field. */
public class OverrideVantorActivity {
    public void requestTextureForPageAtIndex(String argument) {}
}
