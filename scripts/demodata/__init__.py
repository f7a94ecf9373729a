"""Generators for Lumitag's shipped demo data: the demo images and the demo models."""
